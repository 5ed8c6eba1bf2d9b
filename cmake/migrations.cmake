# Embeds the SQL migrations of migrations/ into tessaly_core.
#
# Each file VERSION_DESCRIPTION.sql becomes one entry (version, description
# with "_" read as " ", the exact bytes of the file) of a generated source in
# ${CMAKE_BINARY_DIR}/generated. The bytes are copied as they are, line
# endings included: the checksum of a migration is taken over them.
file(GLOB TESSALY_MIGRATION_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/migrations/*.sql)
set(TESSALY_MIGRATIONS_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_migrations.cpp)
add_custom_command(
  OUTPUT ${TESSALY_MIGRATIONS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DMIGRATIONS_DIR=${CMAKE_SOURCE_DIR}/migrations -DOUTPUT=${TESSALY_MIGRATIONS_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/cmake/scripts/embed_migrations.cmake
  DEPENDS ${TESSALY_MIGRATION_FILES} ${CMAKE_SOURCE_DIR}/cmake/scripts/embed_migrations.cmake
  COMMENT "Embedding SQL migrations"
  VERBATIM)
target_sources(tessaly_core PRIVATE ${TESSALY_MIGRATIONS_SOURCE})
