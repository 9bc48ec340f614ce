#pragma once

#include "webhost/XWebViewWindow.h"

/// The small always-on-top window that stands in for the main window while it is minimised.
/// It comes back where it was last hidden.
class XFloatWin : public XWebViewWindow
{
    Q_OBJECT

public:
    explicit XFloatWin(QWidget* parent = nullptr);
    ~XFloatWin() override;

    /// Loads url, places the window at the remembered position and shows it.
    void ShowAt(const QString& url);

public slots:
    void HandleJavaScriptInterrupted() override;

protected:
    void hideEvent(QHideEvent* event) override;

private slots:
    void KeepInTopWin();

private:
    /// The remembered position, or the default when it lies on no screen's available area.
    static QPoint RememberedPosition();
};
