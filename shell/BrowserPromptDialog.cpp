#include "shell/BrowserPromptDialog.h"

#include "common/ZNTLng.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Tr(const char* key, const char* text)
{
    return ZNTLng::Translate(QLatin1String(key), QString::fromUtf8(text));
}

QLabel* Text(const QString& text, QWidget* parent, bool heading = false)
{
    auto* label = new QLabel(parent);
    // Host names, titles and user names come from outside: shown as plain text, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    if (heading) {
        QFont font = label->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.15);
        label->setFont(font);
    }
    return label;
}

} // namespace

BrowserPromptDialog::BrowserPromptDialog(Kind kind, const QString& host, const QStringList& titles,
                                         const QString& login, const QString& suggested, QWidget* parent)
    : QDialog(parent), m_kind(kind)
{
    setWindowTitle(Tr("#browser_WindowTitle", "Morvane: browser integration"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;

    switch (kind) {
    case Kind::Associate:
        layout->addWidget(Text(Tr("#browser_AssociateHeading", "A browser asks to connect to Morvane"), this, true));
        layout->addWidget(Text(Tr("#browser_AssociateText",
                                  "Allow it only if you have just clicked \"Connect\" in the KeePassXC-Browser "
                                  "extension. A connected browser can ask for the logins of the sites you visit; "
                                  "you are asked before a site reads a record for the first time."),
                               this));
        layout->addWidget(Text(Tr("#browser_AssociateName", "Name of this browser:"), this));
        m_name = new QLineEdit(suggested, this);
        m_name->setMaxLength(60);
        m_name->selectAll();
        layout->addWidget(m_name);
        yes = buttons->addButton(Tr("#browser_Allow", "Allow"), QDialogButtonBox::AcceptRole);
        no = buttons->addButton(Tr("#browser_Deny", "Deny"), QDialogButtonBox::RejectRole);
        break;
    case Kind::Access: {
        layout->addWidget(Text(Tr("#browser_AccessHeading", "%1 asks for a login").arg(host), this, true));
        layout->addWidget(Text(Tr("#browser_AccessText", "The page asks for the user name and password of:"), this));
        QStringList shown = titles.mid(0, 8);
        if (titles.size() > shown.size())
            shown << Tr("#browser_AccessMore", "and %1 more").arg(titles.size() - shown.size());
        auto* list = Text(QStringLiteral("• ") + shown.join(QStringLiteral("\n• ")), this);
        list->setContentsMargins(12, 0, 0, 0);
        layout->addWidget(list);
        m_remember = new QCheckBox(Tr("#browser_Remember", "Remember this answer for this site"), this);
        layout->addWidget(m_remember);
        yes = buttons->addButton(Tr("#browser_Allow", "Allow"), QDialogButtonBox::AcceptRole);
        no = buttons->addButton(Tr("#browser_Deny", "Deny"), QDialogButtonBox::RejectRole);
        break;
    }
    case Kind::Update:
        layout->addWidget(
            Text(Tr("#browser_UpdateHeading", "Update the password of \"%1\"?").arg(titles.value(0)), this, true));
        layout->addWidget(Text(Tr("#browser_UpdateText", "The browser sends a new password for %1 on %2.")
                                   .arg(login.isEmpty() ? Tr("#browser_NoUser", "(no user name)") : login, host),
                               this));
        yes = buttons->addButton(Tr("#browser_Update", "Update"), QDialogButtonBox::AcceptRole);
        no = buttons->addButton(Tr("#browser_Keep", "Keep the old one"), QDialogButtonBox::RejectRole);
        break;
    }
    layout->addWidget(buttons);
    // Deny is the default: an Enter pressed by chance never lets a site in.
    no->setDefault(true);
    no->setAutoDefault(true);
    yes->setAutoDefault(false);
    if (m_name)
        connect(m_name, &QLineEdit::textChanged, yes,
                [yes](const QString& text) { yes->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Wrapped texts take the height they need at this width.
    constexpr int kWidth = 480;
    setMinimumWidth(kWidth);
    resize(kWidth, qMax(layout->totalHeightForWidth(kWidth), layout->totalMinimumSize().height()));
}

BrowserPromptDialog::~BrowserPromptDialog() = default;

QString BrowserPromptDialog::name() const
{
    return m_name ? m_name->text().trimmed() : QString();
}

bool BrowserPromptDialog::remember() const
{
    return m_remember && m_remember->isChecked();
}
