#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// @file Free helpers shared by the whole program and by libKVS: folders, file versions,
/// digests, Base64, the page resource, command-line look-ups and the system locale.
/// None of them reports errors: failures give empty results.

/// The data folder: the user's documents folder followed by subPath, in native separators
/// and ending with a separator, created on first use. Computed once: every later call
/// returns the first result whatever subPath it gets.
QString DocumentsDataFolder(const QString& subPath);

/// The roaming data folder (~/.local/share) followed by subPath, created, ending with a
/// separator. Computed on every call.
QString AppDataFolder(const QString& subPath);

/// Creates the folder and all missing parents; failure ignored.
void MakePath(const QString& path);

/// The environment value of name with native separators turned into "/"; empty if unset.
QString GetEnvValue(const QString& name);

bool FileExists(const QString& path);

/// The four-part file version ("1.2.3.4") stamped into one of this project's executables or
/// libraries at build time; empty for a file that carries no version stamp or cannot be read.
QString GetFileVersion(const QString& path);

/// The version this binary was built with, as four numbers.
QString BuildVersion();

/// Lower-case hexadecimal MD5 of the UTF-8 bytes of text; empty for empty text.
QString Md5Hex(const QString& text);
/// Lower-case hexadecimal MD5 of bytes; empty for empty input.
QString Md5HexOfBytes(const QByteArray& bytes);
/// Md5HexOfBytes of the whole file; empty when the file cannot be opened.
QString FileMd5Hex(const QString& path);

/// Base64 of the Latin-1 bytes of text (characters outside Latin-1 become "?").
QString EncodeBase64Text(const QString& text);
QString EncodeBase64Bytes(const QByteArray& bytes);
QByteArray DecodeBase64Bytes(const QByteArray& bytes);

/// Registers "ui.data" beside the executable at the resource root.
bool RegisterUiResource();
/// "qrc:/App/" followed by name; a fragment or query in name stays in place.
QString PageUrl(const QString& name);

/// Writes or removes the autostart entry ~/.config/autostart/<name>.desktop whose Exec is the
/// running executable's full path.
void SetAutoRun(bool on, const QString& name);
/// Path of the autostart entry SetAutoRun writes for name.
QString AutoRunEntryPath(const QString& name);

/// The command-line arguments the look-ups below use. Defaults to the process's own command
/// line; the start-up code (and tests) may set them explicitly.
void SetCommandLineArguments(const QStringList& args);
QStringList CommandLineArguments();

/// Among the arguments after the program path, the first whose part before the first "="
/// equals name (any letter case) gives the text between that "=" and the next "=" or the end.
QString GetCommandLineValue(const QString& name);
/// Whether any argument, the program path included, contains name in any letter case.
bool HasCommandLineSwitch(const QString& name);

/// The system locale as language "-" country, for example "en-US"; the C/POSIX locale counts
/// as en-US. localeId 0 means the system default; other ids are not meaningful on this platform.
QString SystemLocaleName(int localeId = 0);

/// The single-instance message protocol: tag 3924, the byte count and the bytes of the text
/// in the local 8-bit encoding. Texts of 1024 bytes or more are never sent.
constexpr quint32 kCopyDataTag = 3924;
constexpr int kCopyDataMaxBytes = 1023;
QByteArray BuildCopyDataMessage(const QString& text);
/// Parses one message. Returns false for a wrong tag, a length over the limit or a message
/// shorter than it says.
bool ParseCopyDataMessage(const QByteArray& message, QString* text);
/// The local server name of the window with the given title for the current user.
QString LocalWindowServerName(const QString& window);
/// Sends text to the window's local server with a 1000 ms time-out. Returns whether the whole
/// message was written; texts of 1024 bytes or more in the local encoding are not sent.
bool SendTextToWindow(const QString& window, const QString& text);

/// Environment variable that, set to 1, keeps core dumps possible (for debugging).
constexpr const char* kAllowCoreDumpsVariable = "MORVANE_ALLOW_CORE_DUMPS";
/// For the first line of a program that will hold vault keys: files and folders it creates are
/// owner-only (umask 077), and unless kAllowCoreDumpsVariable is 1 the process cannot be dumped
/// or attached to by other processes of the user (PR_SET_DUMPABLE 0, RLIMIT_CORE 0). Returns
/// whether core dumps are now off.
bool HardenProcess();
/// The user's runtime folder as Qt finds it (XDG_RUNTIME_DIR, else <temp>/runtime-<user>), without
/// Qt's warning when the variable is not set and without making the folder.
QString UserRuntimeFolder();
