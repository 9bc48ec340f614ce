#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

/// The kinds of a record field. The vault stores a kind as a short text ("1".."8"); a text
/// this program does not know is kept as it is and reads as Unknown. A new kind is one
/// enumerator here and one row in the kind table of Record.cpp.
enum class FieldKind
{
    Text,     ///< "1"
    Password, ///< "2"
    Url,      ///< "3"
    Email,    ///< "4"
    Number,   ///< "5"
    Imported, ///< "6": a field of an imported file; secret when its name says so
    Pin,      ///< "7"
    Totp,     ///< "8": a one-time code, its otpauth URI (the URI holds the code's secret)
    Unknown   ///< any other stored text
};

/// One field of a record: a name, a kind and a value. The entry as stored is kept, so that
/// members this program does not know (or an entry that is not an object at all) go back into
/// the vault unchanged; a malformed entry reads as an unnamed field of unknown kind whose value
/// is the entry's JSON text.
class Field
{
public:
    Field() = default;
    /// A new field, stored as a new entry of the program's layout.
    Field(const QString& name, FieldKind kind, const QString& value);

    /// The field of a stored entry of a record's "Fields" array.
    static Field fromStored(const QJsonValue& entry);
    /// The entry to store: the stored one with the changed members replaced.
    QJsonValue toStored() const;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    FieldKind kind() const;
    /// The kind as stored ("2"); unknown kinds as they were read.
    QString kindCode() const { return m_kindCode; }
    void setKind(FieldKind kind);
    void setKindCode(const QString& code) { m_kindCode = code; }
    QString value() const { return m_value; }
    void setValue(const QString& value) { m_value = value; }

    /// The stored text of a known kind (FieldKind::Text gives "1"); empty for Unknown.
    static QString KindCode(FieldKind kind);
    /// The kind of a stored text.
    static FieldKind KindOf(const QString& code);

private:
    QJsonValue m_stored; ///< the entry as read; undefined for a new field
    QString m_name;
    QString m_kindCode;
    QString m_value;
};

/// Whether a field's value is a secret: shown masked, searched never, copied as a secret.
/// Passwords, PINs and one-time codes are; text, web addresses, e-mail addresses and numbers
/// are not; a field of any other kind (imported, unknown) is when its name says so (password,
/// PIN, secret, in the program's languages, or the TOTP/OTP of other managers).
bool IsSecret(const Field& field);
/// The names of fields of other kinds that count as secret, as a regular expression (for the
/// pages, which show the same fields masked).
QString SecretFieldNamePattern();

/// One record of the vault: title, flags, labels, fields and note, converted from and to the
/// form in which the store lists and takes records (a JSON object whose "Fields" member holds
/// the field entries and the Base64 note). What the conversion does not understand is kept
/// and written back as it was, so reading and writing an unchanged record gives the same bytes.
class Record
{
public:
    Record() = default;

    /// The record of one object of the store's record list.
    static Record fromStored(const QJsonObject& object);
    /// The object the store takes: the stored object with the changed members replaced.
    QJsonObject toStored() const;
    /// The record of a record list's JSON text holding one object; false when it is none.
    static bool fromJsonText(const QString& text, Record* record);
    /// The records of a JSON array text of records (the store's list, an import's list).
    static QList<Record> listFromJsonText(const QString& text);
    /// The field object ({"Fields": [...], "Note": [...]}) as stored, for the store to encrypt;
    /// empty for a record whose stored object had none and that has no fields or note.
    QJsonObject storedFieldObject() const;

    QString id() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    bool isDeleted() const { return m_deleted; }
    void setDeleted(bool deleted) { m_deleted = deleted; }
    bool isStarred() const { return m_star; }
    void setStarred(bool star) { m_star = star; }
    /// The ids of the record's labels, in stored order.
    QStringList labelIds() const { return m_labelIds; }
    void setLabelIds(const QStringList& ids) { m_labelIds = ids; }
    QString iconBgColor() const { return m_iconBgColor; }
    void setIconBgColor(const QString& color) { m_iconBgColor = color; }
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon) { m_icon = icon; }
    /// Milliseconds since the epoch as text; empty for "now" when saving.
    QString timeStamp() const { return m_timeStamp; }
    void setTimeStamp(const QString& timeStamp) { m_timeStamp = timeStamp; }
    QString externSeting() const { return m_externSeting; }
    void setExternSeting(const QString& text) { m_externSeting = text; }
    const QList<Field>& fields() const { return m_fields; }
    QList<Field>& fields() { return m_fields; }
    void setFields(const QList<Field>& fields) { m_fields = fields; }
    /// The index of the first field named name (letter case ignored), or -1.
    int fieldIndex(const QString& name) const;
    /// The note as text (the stored note entries decoded and joined by line ends).
    QString note() const { return m_note; }
    void setNote(const QString& note) { m_note = note; }

    /// The labels text as stored: ",1,2," for ids 1 and 2, empty for none.
    static QString LabelsText(const QStringList& ids);
    /// The ids of a stored labels text.
    static QStringList LabelIds(const QString& text);
    /// The note text of stored note entries.
    static QString NoteText(const QJsonValue& entries);

private:
    QJsonObject m_stored; ///< the object as read; empty for a new record
    QString m_id;
    QString m_title;
    bool m_deleted = false;
    bool m_star = false;
    QStringList m_labelIds;
    QString m_iconBgColor;
    QString m_icon;
    QString m_timeStamp;
    QString m_externSeting;
    QList<Field> m_fields;
    QString m_note;
};
