#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

/// A picture of a window that flies from the window's place to a target rectangle in 500 ms,
/// then closes and deletes itself.
class XMinisizeAnimationWin : public QWidget
{
    Q_OBJECT

public:
    explicit XMinisizeAnimationWin(QWidget* parent = nullptr);
    ~XMinisizeAnimationWin() override;

    /// Plays the animation from source's geometry to target (screen coordinates), hiding
    /// source first when hideSource is set. Returns when the animation has finished or the
    /// application is quitting. Without a source the widget just closes. The widget deletes
    /// itself afterwards: do not use it once this returns.
    void Animate(QWidget* source, const QRect& target, bool hideSource);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap m_snapshot;
    QLabel* m_label = nullptr;
};
