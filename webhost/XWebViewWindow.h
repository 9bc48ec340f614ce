#pragma once

#include <QByteArray>
#include <QFileDialog>
#include <QList>
#include <QTimer>
#include <QUrl>
#include <QWebElement>
#include <QWidget>

class QGridLayout;
class QWebFrame;
class QWebView;
class XWebPage;
class XWebPageExtension;

/// A frameless, translucent top-level window whose whole client area is one web view. It
/// gives the page what a window frame normally gives (move, edge resizing, minimise,
/// maximise to the work area, restore, close), publishes itself into every frame of the page
/// as `tztexternal`, keeps the page's operation objects and hands them out by name.
class XWebViewWindow : public QWidget
{
    Q_OBJECT

public:
    /// Answers of the resize hit test; the values are those of the native hit-test codes.
    enum HitTestCode
    {
        HTCLIENT = 1,
        HTLEFT = 10,
        HTRIGHT = 11,
        HTTOP = 12,
        HTTOPLEFT = 13,
        HTTOPRIGHT = 14,
        HTBOTTOM = 15,
        HTBOTTOMLEFT = 16,
        HTBOTTOMRIGHT = 17,
    };

    /// The limit every caller gives WaitForLoad.
    static constexpr int kLoadTimeoutMs = 10000;

    explicit XWebViewWindow(QWidget* parent = nullptr);
    ~XWebViewWindow() override;

    /// Appends object to the operation objects unless it is null or an object with the same
    /// name (ignoring letter case) is already there. Returns whether it was added; the window
    /// owns what it keeps, anything refused stays the caller's.
    bool AddOperate(QObject* object);
    QWebView* GetWebView() const { return m_webView; }
    XWebPage* GetWebPage() const { return m_page; }
    int GetResultCode() const { return m_resultCode; }
    /// Loads url into the web view (no check of the address: the program's own pages and
    /// addresses chosen by the program itself come here).
    void LoadUrl(const QString& url);
    /// Runs events until the page has loaded or timeoutMs has passed, then repaints.
    void WaitForLoad(int timeoutMs);
    /// Centres the window on the screen that holds its top-left corner.
    void CenterOnScreen();
    void ResizeToPreferredSize();
    /// Geometry (0, 0) with the size of the main frame's contents.
    void ResizeToContentsSize();
    QWebElement FindElement(const QString& selector) const;
    /// FindElement of "#" + id ("#" not doubled).
    QWebElement FindElementById(const QString& id) const;
    /// Installs a new error-page extension object (the window takes it); the previous one is deleted.
    void SetPageExtension(XWebPageExtension* extension);
    bool IsPasswordInputFocused() const;
    /// The resize hit test for the screen point (x, y), from the window's geometry and state.
    int HitTest(int x, int y) const;
    /// The edges a mouse press at the screen point would drag: none while not resizable or
    /// inside the client part of the window.
    Qt::Edges ResizeEdgesAt(const QPoint& globalPos) const;

    bool IsResizable() const { return m_resizable; }
    bool IsMaximized() const { return m_maximized; }
    bool IsPageLoaded() const { return m_pageLoaded; }
    /// Whether MoveWin was asked for and the pointer has not yet moved far enough to start it.
    bool IsMovePending() const { return m_movePending; }
    QByteArray SavedGeometry() const { return m_savedGeometry; }

    /// The file-dialog option names found in text (letter case significant), combined.
    static QFileDialog::Options FileDialogOptionsFromText(const QString& text);
    /// The page's preferred size from #TZTFormWidth and #TZTFormHeight, else its contents size.
    QSize PreferredSize() const;
    /// The parent of file and print dialogs, for the pages and the store alike: the active modal
    /// widget, else the active popup, else the active window, else the last top-level widget
    /// that is shown.
    static QWidget* FileDialogParent();

signals:
    void exitwait();

public slots:
    void SetWinResizeable(bool bResizeale);
    void processEvents();
    virtual void HideWin();
    void MiniSizeWin();
    void MoveWin();
    void ShowMaxWin();
    void ShowRestoreWin();
    void RestoreWinFromHidden();
    void CloseWin(int iResult);
    void OpenNewWin(QString strUrl);
    void ResizeWin(int w, int h);
    void ResizeWin();
    QObject* GetOperate(QString OperateName);
    void gotoUrl(QString strUrl);
    void PasswordInputFocus(bool bFocusIn);
    QString GetClipboardText();
    void SetClipboardText(QString strText);

    /// The file dialogs for the page; every argument may be left out (moc makes one entry per
    /// arity, which the page's calls pick by argument count). options is the text form of
    /// QFileDialog::Options. The chosen path, or empty text.
    QString getOpenFileName(QString caption = QString(), QString dir = QString(), QString filter = QString(),
                            QString selectedFilter = QString(), QString options = QString());
    QString getSaveFileName(QString caption = QString(), QString dir = QString(), QString filter = QString(),
                            QString selectedFilter = QString(), QString options = QString());

    void invokeUpdateWebView();
    void SetMenuItemText(int type, QString strItemText, QString strIconName);
    void SetMenuItemText(int type, QString strItemText);

    /// Called when a script of the page ran too long; each kind of window decides.
    virtual void HandleJavaScriptInterrupted() = 0;
    /// Turns the widget's tool tip into rich text ("\n" becomes "<br />"), stores and returns it.
    virtual QString FormatToolTip(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    /// Hands the window to the window manager's interactive move; returns whether it took it.
    virtual bool StartSystemMove();

    void SetEditMenuEnabled(bool enabled) { m_editMenuEnabled = enabled; }
    bool IsEditMenuEnabled() const { return m_editMenuEnabled; }

private slots:
    void StartedDo();
    void FinishedDo(bool ok);
    void SetupWindowObject();
    void onFrameCreated(QWebFrame* frame);
    void onLinkClicked(QUrl url);
    void continueUpdateWebView();
    void onJavaScriptInterrupted();

private:
    bool ShowEditMenu(QContextMenuEvent* event);
    bool HandleEdgeMouseEvent(QMouseEvent* event);
    void TrackPendingMove(QMouseEvent* event);

    int m_resultCode = 2;
    bool m_pageLoaded = false;
    bool m_resizable = true;
    bool m_maximized = false;
    bool m_closeRequested = false;
    bool m_editMenuEnabled = false;
    bool m_movePending = false;
    QPoint m_pressGlobalPos;
    QByteArray m_savedGeometry;
    QGridLayout* m_layout = nullptr;
    QList<QObject*> m_operates;
    QWebView* m_webView = nullptr;

    XWebPage* m_page = nullptr;
    XWebPageExtension* m_extension = nullptr;
    QTimer* m_repaintRetry = nullptr;
};
