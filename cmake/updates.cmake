# The update feed's web host: the check fetches ${TESSALY_UPDATE_HOST}/version.json.
# The default lies under a reserved example domain, so a build that was not
# given the product's host reports that it could not check.
set(TESSALY_UPDATE_HOST "https://tessaly.example" CACHE STRING
    "Web host of the update feed (https://host[:port], without a trailing slash)")
target_compile_definitions(tessaly_core PRIVATE TESSALY_UPDATE_HOST="${TESSALY_UPDATE_HOST}")
