-- Folder rows of an index session.
CREATE TABLE IF NOT EXISTS dirs_index (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    path TEXT NOT NULL,
    name TEXT NOT NULL,
    extension TEXT NOT NULL DEFAULT '',
    dir TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_dirs_index_session_id ON dirs_index (session_id);
