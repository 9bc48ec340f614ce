include_guard(GLOBAL)
# The sync engine's page objects need the web host and the shell, so they belong to the GUI library.
target_sources(morvane_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MRVSyncPageOpera.cpp ${CMAKE_CURRENT_LIST_DIR}/MRVSyncPageOpera.h
    ${CMAKE_CURRENT_LIST_DIR}/MRVSyncAdapterPageOpera.cpp ${CMAKE_CURRENT_LIST_DIR}/MRVSyncAdapterPageOpera.h)
