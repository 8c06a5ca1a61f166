# ag-psd (the npm package, MIT): a PSD reader and writer in JavaScript that the tests use as an
# independent oracle, run by node in its own process. Installed once per build folder at
# configure time from cmake/ag-psd: `npm ci` takes exactly the versions of its
# package-lock.json and checks each package against the SHA-512 recorded there, and runs no
# install scripts. When node or npm is missing or the registry can't be reached the tests
# that need it skip with "ag-psd is not installed".
#   BREVANTO_NODE           the node program (empty when none)
#   BREVANTO_NODE_MODULES   the folder holding node_modules/ag-psd
# Included by each test folder that uses it (the variables are set in the includer's scope);
# the install runs only while the locked version is not there.
set(ag_psd_lock_dir ${PROJECT_SOURCE_DIR}/cmake/ag-psd)
file(READ ${ag_psd_lock_dir}/package.json ag_psd_manifest)
string(JSON BREVANTO_AG_PSD_VERSION GET "${ag_psd_manifest}" dependencies ag-psd)
set(BREVANTO_NODE_MODULES ${PROJECT_BINARY_DIR}/node/node_modules)
find_program(BREVANTO_NODE_PROGRAM node)
find_program(BREVANTO_NPM_PROGRAM npm)
set(BREVANTO_NODE "")
if(BREVANTO_NODE_PROGRAM)
  set(BREVANTO_NODE ${BREVANTO_NODE_PROGRAM})
endif()
set(ag_psd_installed "")
if(EXISTS ${BREVANTO_NODE_MODULES}/ag-psd/package.json)
  file(READ ${BREVANTO_NODE_MODULES}/ag-psd/package.json ag_psd_package)
  string(JSON ag_psd_installed ERROR_VARIABLE ag_psd_error GET "${ag_psd_package}" version)
endif()
if(BREVANTO_NPM_PROGRAM AND NOT ag_psd_installed STREQUAL BREVANTO_AG_PSD_VERSION)
  message(STATUS "Installing ag-psd ${BREVANTO_AG_PSD_VERSION} for the tests")
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/node)
  file(COPY ${ag_psd_lock_dir}/package.json ${ag_psd_lock_dir}/package-lock.json DESTINATION ${PROJECT_BINARY_DIR}/node)
  execute_process(
    COMMAND ${BREVANTO_NPM_PROGRAM} ci --ignore-scripts --no-audit --no-fund --prefix ${PROJECT_BINARY_DIR}/node
    RESULT_VARIABLE ag_psd_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
  if(NOT ag_psd_result EQUAL 0)
    message(STATUS "ag-psd could not be installed (${ag_psd_result}): its cross-reading tests will skip")
  endif()
endif()
