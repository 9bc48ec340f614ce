#pragma once

#include <QString>

/// @file The controlling terminal, for programs that ask the user for a secret: the one place
/// that touches the terminal settings directly.

/// Whether the process has a controlling terminal it can prompt on.
bool HasControllingTerminal();

/// Whether standard output goes to a terminal.
bool StandardOutputIsTerminal();

/// Writes prompt to the controlling terminal and reads one line from it with echo switched off
/// (echo is restored afterwards, also when the read fails). The line comes without its line end.
/// False when there is no terminal or the read ended before a line.
bool ReadHiddenLineFromTerminal(const QString& prompt, QString* line);
