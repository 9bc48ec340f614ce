#pragma once

#include <QString>

/// What the vault store needs from the program around it: the wait cursor, the native file
/// dialogs and the texts of the current language. The store itself has no widgets; the GUI
/// layer installs an environment that shows the real cursor and dialogs, and tests install one
/// that answers the dialogs with prepared paths.
///
/// This base class is the environment of a program without a user interface: no cursor, every
/// dialog cancelled, texts and samples from the current language file.
class MRVDataEnvironment
{
public:
    MRVDataEnvironment();
    virtual ~MRVDataEnvironment();

    /// Shows (true) or hides (false) the wait cursor. Calls nest: each true is followed by a false.
    virtual void setBusy(bool busy);

    /// Lets the user choose an existing file. Returns the chosen path, empty when cancelled.
    virtual QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter);
    /// Lets the user choose where to save. proposedPath is offered first. Returns the chosen
    /// path, empty when cancelled. The dialog has asked before an existing file is replaced.
    virtual QString getSaveFileName(const QString& caption, const QString& proposedPath, const QString& filter);

    /// The text of key in the current language, or defaultText when the language has none.
    virtual QString translate(const QString& key, const QString& defaultText);
    /// The folder of the current language file, ending with "/"; it holds "samples.data".
    virtual QString languageFolder();

    /// Copies a file to a path where no file exists; the copy is owner-only (0600) from its
    /// creation on and on disk when this returns. False when the copy is incomplete (no copy
    /// is left then).
    virtual bool copyFile(const QString& from, const QString& to);
    /// Moves from over to in one step: afterwards to is either the old or the new file.
    virtual bool replaceFile(const QString& from, const QString& to);
};

/// Scope guard that keeps the wait cursor of an environment shown while it lives.
class BusyScope
{
public:
    explicit BusyScope(MRVDataEnvironment* environment);
    virtual ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    MRVDataEnvironment* m_environment;
};
