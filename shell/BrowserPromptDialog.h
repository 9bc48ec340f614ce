#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLineEdit;

/// The program's window for a question of the browser integration: allow a browser to connect
/// (with a name for it), let a site read the logins of some records (with "Remember"), or store
/// a new password the browser sends. Accepted means Allow / Update.
class BrowserPromptDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Kind
    {
        Associate,
        Access,
        Update
    };

    /// suggested: the name offered for a new browser; host, titles, login: what the site asks for.
    BrowserPromptDialog(Kind kind, const QString& host, const QStringList& titles, const QString& login,
                        const QString& suggested, QWidget* parent = nullptr);
    ~BrowserPromptDialog() override;

    Kind kind() const { return m_kind; }
    /// The name the user gave the browser (Associate).
    QString name() const;
    /// Whether the answer is to be remembered for the site and these records (Access).
    bool remember() const;

private:
    Kind m_kind;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_remember = nullptr;
};
