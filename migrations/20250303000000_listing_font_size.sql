-- Text size of the file lists.
ALTER TABLE app_settings ADD COLUMN listing_font_size TEXT NOT NULL DEFAULT 'medium';
