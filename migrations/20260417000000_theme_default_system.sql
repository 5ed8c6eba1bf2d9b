-- The look follows the system unless the user picked one.
UPDATE app_settings SET theme = 'system' WHERE id = 1 AND theme = 'dark';
