#include "webhost/SystemDialogs.h"

#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QUrl>

namespace {

SystemDialogs* g_replacement = nullptr;

} // namespace

SystemDialogs::~SystemDialogs() = default;

void SystemDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

bool SystemDialogs::confirm(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::RichText);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

bool SystemDialogs::prompt(QWidget* parent, const QString& title, const QString& text, const QString& defaultValue,
                           QString* value)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(text);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(defaultValue);
    // The text arrives escaped for rich text; a label left to guess would show the entities.
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    for (QLabel* label : labels)
        label->setTextFormat(Qt::RichText);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (value)
        *value = dialog.textValue();
    return true;
}

QString SystemDialogs::openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                    QString* selectedFilter, QFileDialog::Options options)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString SystemDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                    QString* selectedFilter, QFileDialog::Options options)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
}

bool SystemDialogs::print(QWidget* parent, QPrinter* printer)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool SystemDialogs::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

SystemDialogs* SystemDialogs::current()
{
    static SystemDialogs real;
    return g_replacement ? g_replacement : &real;
}

void SystemDialogs::setCurrent(SystemDialogs* dialogs)
{
    g_replacement = dialogs;
}
