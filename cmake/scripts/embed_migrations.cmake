# cmake -DMIGRATIONS_DIR=... -DOUTPUT=... -P embed_migrations.cmake
file(GLOB files RELATIVE ${MIGRATIONS_DIR} ${MIGRATIONS_DIR}/*.sql)
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
foreach(name ${files})
  if(NOT name MATCHES "^([0-9]+)_(.+)\\.sql$")
    message(FATAL_ERROR "migration file name must be VERSION_DESCRIPTION.sql: ${name}")
  endif()
  set(version ${CMAKE_MATCH_1})
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
  file(READ ${MIGRATIONS_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kMigration${index}[] = {${bytes} 0x00};\n")
  string(APPEND entries "    {${version}LL, \"${description}\", kMigration${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from migrations/*.sql; do not edit.
#include \"db/migrations.h\"

namespace tsl::db {
namespace {
${arrays}
const EmbeddedMigrationFile kFiles[] = {
${entries}};
}  // namespace

std::span<const EmbeddedMigrationFile> embedded_migration_files() { return kFiles; }

}  // namespace tsl::db
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
