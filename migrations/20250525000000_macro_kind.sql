-- Rule chains and media templates share the macro table.
ALTER TABLE rule_macros ADD COLUMN macro_kind TEXT NOT NULL DEFAULT 'rule';

UPDATE rule_macros SET macro_kind = 'media_template'
WHERE json_extract(rule_chain, '$[0].id') = 'photo_template';
