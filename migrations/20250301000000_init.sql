-- Settings row, history log, saved rule macros and the files index.
CREATE TABLE IF NOT EXISTS app_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    theme TEXT NOT NULL DEFAULT 'dark',
    default_tab TEXT NOT NULL DEFAULT 'system_renamer',
    auto_check_updates INTEGER NOT NULL DEFAULT 1,
    conflict_resolution_default TEXT NOT NULL DEFAULT 'append_number'
);

INSERT OR IGNORE INTO app_settings (id, theme, default_tab, auto_check_updates, conflict_resolution_default)
VALUES (1, 'dark', 'system_renamer', 1, 'append_number');

CREATE TABLE IF NOT EXISTS history_logs (
    batch_id TEXT NOT NULL PRIMARY KEY,
    timestamp TEXT NOT NULL,
    operation_type TEXT NOT NULL,
    items TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_history_timestamp ON history_logs (timestamp);

CREATE TABLE IF NOT EXISTS rule_macros (
    macro_id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    rule_chain TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS files_index (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    path TEXT NOT NULL,
    name TEXT NOT NULL,
    extension TEXT NOT NULL,
    dir TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_files_index_session_id ON files_index (session_id);
