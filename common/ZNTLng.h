#pragma once

#include <QString>
#include <QStringList>
#include <functional>

/// The language files: lng/<code>/language.lng beside the executable. A file is an INI head
/// (section LANGUAGE, key ID, ...), the marker line "/*{translate below}*/" and a translation
/// part that is a JSON array whose first element maps each key to [{"<member>": "<text>"}].
/// The pages get the translation part whole; the program translates its own few texts with
/// Translate().
///
/// The current file, its translation part and the language identifier are resolved once per
/// process (a changed "Lng" setting takes effect at the next start). Instance() works on the lng
/// folder beside the executable; other objects can be made on another folder (tests, tools).
class ZNTLng
{
public:
    /// Shows the message for a missing language file (title, text). The program installs a
    /// message box; without one the message goes to the debug log and standard error.
    using MessageHandler = std::function<void(const QString& title, const QString& text)>;

    /// Gives the system locale as language "-" country (for example "zh-CN").
    using LocaleSource = std::function<QString()>;

    /// A language object on lngDir (which should end with "/"); Instance() uses LngDir() and the
    /// system locale. An empty localeSource means SystemLocaleName().
    explicit ZNTLng(const QString& lngDir = LngDir(), LocaleSource localeSource = LocaleSource());
    virtual ~ZNTLng();

    /// The process-wide instance, made on first use, working on LngDir().
    static ZNTLng* Instance();

    /// The application's folder followed by "/lng/"; computed on the first call made once the
    /// application object exists, and kept.
    static QString LngDir();

    /// The current language file's full path. Resolved on the first call: the command-line
    /// value of /lng, else the "Lng" setting, else ResolveLanguageCode(). When no file is found
    /// the missing-file message is shown once and the application is asked to quit; the last
    /// path tried is kept and returned from then on.
    QString GetLngFilePath();
    /// GetLngFilePath() up to and including its last "/" (where samples.data lives).
    QString GetLngFileDir();
    /// The translation part of the current file: its text from 22 characters after the start of
    /// the marker up to the end of the file or its first zero byte. Read once; empty when the
    /// file cannot be read.
    QString GetTranslationText();
    /// "LANGUAGE/ID" of the current file (Instance()); read until it is found, then kept.
    static QString GetLanguageId();
    /// "LANGUAGE/ID" of this object's current file; read until it is found, then kept.
    QString LanguageId();
    /// Absolute paths of all files with the suffix lng (any letter case) in the lng folder and its
    /// sub-folders, in the order the directory walk yields them. Symbolic links to folders are
    /// not followed, so an alias folder does not list a language twice.
    QStringList ListLanguageFiles();
    /// The text of key in the current language (Instance()), or defaultText when there is none.
    static QString Translate(const QString& key, const QString& defaultText);
    /// The text of key in this object's current language, or defaultText when there is none.
    /// The translation part is parsed anew on every call.
    QString TranslateText(const QString& key, const QString& defaultText);
    /// The text of key in a translation part, or defaultText: the part must be a JSON array whose
    /// first element is an object; its member key must be an array whose first element is an
    /// object with at least one member; the first member in ascending key order gives the text.
    static QString TranslateFromText(const QString& translationText, const QString& key, const QString& defaultText);
    /// The fallback search for an existing language folder: the code's first two letters, the
    /// system locale (language-country), the system locale's first two letters, then "en".
    QString ResolveLanguageCode(const QString& code);

    /// The folder this object works on.
    QString lngDir() const { return m_lngDir; }

    /// Installs the handler of the missing-file message (an empty function restores the
    /// default). Returns the previous handler.
    static MessageHandler SetMessageHandler(MessageHandler handler);

    /// The exact text of the missing-file message.
    static QString MissingFileMessage();

private:
    QString m_lngDir;
    LocaleSource m_localeSource;
    QString m_translationText;
    QString m_filePath;
    QString m_languageId;
};
