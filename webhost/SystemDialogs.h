#pragma once

#include <QFileDialog>
#include <QString>

class QPrinter;
class QUrl;
class QWidget;

/// The dialogs and hand-offs that belong to the desktop rather than to a page: message boxes,
/// the text prompt, file dialogs, the print dialog and opening an address with the system's
/// default handler. The program uses the real ones; a test installs a subclass that answers
/// without showing anything.
class SystemDialogs
{
public:
    virtual ~SystemDialogs();

    /// Information box with one OK button; text is rich text.
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    /// Box with OK and Cancel; true only when the user chose OK (closing the box is Cancel).
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text);
    /// Text input with normal echo and defaultValue pre-filled. Returns whether the user
    /// confirmed; *value receives the entered text then.
    virtual bool prompt(QWidget* parent, const QString& title, const QString& text, const QString& defaultValue,
                        QString* value);
    /// Standard open-file dialog; the chosen path or empty text when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                 QString* selectedFilter, QFileDialog::Options options);
    /// Standard save-file dialog; the chosen path or empty text when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                 QString* selectedFilter, QFileDialog::Options options);
    /// Print dialog for printer; true when the user chose to print.
    virtual bool print(QWidget* parent, QPrinter* printer);
    /// Hands url to the system's default handler; false when the system could not open it.
    virtual bool openUrl(const QUrl& url);

    /// The dialogs in use: the real ones unless a replacement was installed.
    static SystemDialogs* current();
    /// Installs a replacement (the caller keeps ownership); null goes back to the real dialogs.
    static void setCurrent(SystemDialogs* dialogs);
};
