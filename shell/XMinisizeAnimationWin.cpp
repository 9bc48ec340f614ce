#include "shell/XMinisizeAnimationWin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPropertyAnimation>

namespace {

constexpr int kAnimationMs = 500;

} // namespace

XMinisizeAnimationWin::XMinisizeAnimationWin(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_label = new QLabel(this);
    m_label->setScaledContents(true);
}

XMinisizeAnimationWin::~XMinisizeAnimationWin() = default;

void XMinisizeAnimationWin::Animate(QWidget* source, const QRect& target, bool hideSource)
{
    if (!source) {
        close();
        return;
    }

    const QRect start = source->geometry();
    m_snapshot = source->grab();
    m_label->setPixmap(m_snapshot);
    setGeometry(start);
    QCoreApplication::processEvents();
    show();

    if (hideSource)
        source->hide();
    QCoreApplication::processEvents();

    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(start);
    animation->setEndValue(target);

    QEventLoop loop;
    connect(animation, &QPropertyAnimation::finished, this, &QWidget::close);
    connect(animation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    animation->start();
    loop.exec();
}

void XMinisizeAnimationWin::closeEvent(QCloseEvent* event)
{
    deleteLater();
    QWidget::closeEvent(event);
}

void XMinisizeAnimationWin::resizeEvent(QResizeEvent* event)
{
    m_label->setGeometry(QRect(QPoint(0, 0), size()));
    QWidget::resizeEvent(event);
}
