# The program: start-up, the main window and its message window, and the executable morvane.
target_sources(morvane_gui PRIVATE
    ForwardedCommand.cpp ForwardedCommand.h
    InstanceLock.cpp InstanceLock.h
    CopyDataServer.cpp CopyDataServer.h
    XMsgHandleWidget.cpp XMsgHandleWidget.h
    XAppMainWin.cpp XAppMainWin.h
    SessionWatcher.cpp SessionWatcher.h
    UserInputFilter.cpp UserInputFilter.h
    GuiVaultEnvironment.cpp GuiVaultEnvironment.h
    ProgramSetup.cpp ProgramSetup.h
    BrowserPromptDialog.cpp BrowserPromptDialog.h
    ShellBrowserPrompts.cpp ShellBrowserPrompts.h
    BrowserIntegration.cpp BrowserIntegration.h)

# The window icon is the one resource compiled into the program; the pages come from ui.data.
qt5_add_resources(MORVANE_PROGRAM_RESOURCES program.qrc)
add_executable(morvane main.cpp ${MORVANE_PROGRAM_RESOURCES})
target_link_libraries(morvane PRIVATE morvane_gui)
# ui.data and the language files are made by later folders; the names resolve at generation.
add_dependencies(morvane ui_data morvane_lng)
