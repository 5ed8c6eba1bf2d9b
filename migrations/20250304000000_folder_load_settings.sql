-- Global defaults for loading files from folders.
ALTER TABLE app_settings ADD COLUMN folder_load_recursive INTEGER NOT NULL DEFAULT 1;
ALTER TABLE app_settings ADD COLUMN folder_load_categories TEXT NOT NULL DEFAULT 'all';
ALTER TABLE app_settings ADD COLUMN folder_load_custom_extensions TEXT NOT NULL DEFAULT '';
