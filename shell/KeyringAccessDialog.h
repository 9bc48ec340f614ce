#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

/// The question the keyring asks when a program first reads or changes one of its items:
/// which program (its executable's path), which item, Allow or Deny, and "Remember" to answer
/// that program the same way from now on. It stays on top and does not block the program.
class KeyringAccessDialog : public QDialog
{
    Q_OBJECT
public:
    KeyringAccessDialog(const QString& client, const QString& item, bool write, QWidget* parent = nullptr);
    ~KeyringAccessDialog() override;

    bool remember() const;
    /// The texts shown, for tests.
    QString questionText() const;

signals:
    /// The user answered (closing the window counts as Deny without Remember).
    void answered(bool allow, bool remember);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finishWith(bool allow);

    QLabel* m_question;
    QCheckBox* m_remember;
    bool m_answered = false;
};
