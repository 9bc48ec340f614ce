#include "shell/KeyringAccessDialog.h"

#include "common/ZNTLng.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KeyringAccessDialog::KeyringAccessDialog(const QString& client, const QString& item, bool write, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(ZNTLng::Translate(QStringLiteral("#kr_AccessTitle"), QStringLiteral("Keyring access")));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString program = QFileInfo(client).fileName().isEmpty() ? client : QFileInfo(client).fileName();
    const QString question =
        write ? ZNTLng::Translate(QStringLiteral("#kr_AccessWrite"),
                                  QStringLiteral("The program \"%1\" wants to store or change \"%2\" in Morvane."))
              : ZNTLng::Translate(QStringLiteral("#kr_AccessRead"),
                                  QStringLiteral("The program \"%1\" wants to read the secret \"%2\" from Morvane."));
    m_question = new QLabel(question.arg(program, item.isEmpty() ? QStringLiteral("-") : item), this);
    m_question->setWordWrap(true);
    m_question->setTextFormat(Qt::PlainText);
    auto* path = new QLabel(client, this);
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setStyleSheet(QStringLiteral("color: palette(mid);"));
    m_remember = new QCheckBox(
        ZNTLng::Translate(QStringLiteral("#kr_Remember"), QStringLiteral("Remember my answer for this program")), this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* deny = buttons->addButton(ZNTLng::Translate(QStringLiteral("#kr_Deny"), QStringLiteral("Deny")),
                                           QDialogButtonBox::RejectRole);
    QPushButton* allow = buttons->addButton(ZNTLng::Translate(QStringLiteral("#kr_Allow"), QStringLiteral("Allow")),
                                            QDialogButtonBox::AcceptRole);
    // Nothing is given away by pressing Enter: Deny is the default.
    deny->setDefault(true);
    connect(allow, &QPushButton::clicked, this, [this] { finishWith(true); });
    connect(deny, &QPushButton::clicked, this, [this] { finishWith(false); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_question);
    layout->addWidget(path);
    layout->addSpacing(8);
    layout->addWidget(m_remember);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

KeyringAccessDialog::~KeyringAccessDialog() = default;

bool KeyringAccessDialog::remember() const
{
    return m_remember->isChecked();
}

QString KeyringAccessDialog::questionText() const
{
    return m_question->text();
}

void KeyringAccessDialog::finishWith(bool allow)
{
    if (!m_answered) {
        m_answered = true;
        emit answered(allow, remember());
    }
    close();
}

void KeyringAccessDialog::closeEvent(QCloseEvent* event)
{
    if (!m_answered) {
        m_answered = true;
        emit answered(false, false);
    }
    QDialog::closeEvent(event);
}
