#pragma once

#include "vault/MRVImport.h"

#include <QStringList>
#include <QVector>

/// Imports a CSV file, read as a stream and written as one transaction.
///
/// A first row that names the columns (the CSV exports of KeePassXC, Bitwarden, Chrome and its
/// kin, Firefox, 1Password, LastPass, or any header naming these roles in English) maps each
/// column to its role; every column without a role becomes a text field of that name. Without
/// such a row the file is read in the layout of the CSV export: per line the title, pairs of
/// field name and value, a note heading and the note text. Quoted columns follow RFC 4180.
class MRVImport_CSV : public MRVImport
{
public:
    /// What a column of a header row means.
    enum class Role
    {
        Other,
        Title,
        UserName,
        Password,
        Url,
        Notes,
        Group,
        Totp,
        Favorite,
        FieldLines
    };

    explicit MRVImport_CSV(const QString& filePath, MRVData* store = nullptr);
    ~MRVImport_CSV() override;

    /// True when every row was read and stored; on false nothing was stored.
    bool Import() override;

    /// The role a header name stands for, matched without regard to case, spaces and underscores.
    static Role RoleOf(const QString& headerName);
    /// The roles of the columns of row when it is a header row; empty when it is not.
    static QVector<Role> HeaderRoles(const QStringList& row);
    /// The name of the manager whose export has this header row, or "generic".
    static QString LayoutName(const QStringList& header);
    /// The data URL of the icon every imported record gets (a 48 x 48 PNG image).
    static QString DefaultIcon();

private:
    /// The field of a one-time-code column: its otpauth URI (a bare secret made into one);
    /// a value that is none stays a hidden field.
    static void addTotpField(FieldsText* content, const QString& name, const QString& value, const QString& title,
                             const QString& userName);
    Record headerlessRecord(const QStringList& columns) const;
    bool headerRecord(const QStringList& columns, Record* record);

    QStringList m_header;
    QString m_userNameField;
    QString m_passwordField;
    QString m_websiteField;
    QVector<Role> m_roles;
};
