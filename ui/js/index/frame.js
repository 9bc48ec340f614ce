/* The window around the page: the title bar and its buttons, the menu, locking, the shortcuts
 * panel and the notice of a new version. */
MRVPage.frame = (function () {
    var B = MRVBridge, t = MRVPage.t;
    var maximised = false;
    var versionState = "off";   /* "off", "checking", "ignored", "current" or "shown" */

    function toggleMax() {
        maximised = !maximised;
        B.maximise(maximised);
    }

    function hideMenu() { MRV.$("menu").className = "menu hidden"; }
    function menuOpen() { return MRV.$("menu").className.indexOf("hidden") < 0; }

    function showShortcuts() { MRV.$("keysDlg").className = "overlay"; }
    function hideShortcuts() { MRV.$("keysDlg").className = "overlay hidden"; }
    function shortcutsOpen() { return MRV.$("keysDlg").className.indexOf("hidden") < 0; }

    function lock() {
        hideMenu();
        B.lockWindow();
        setTimeout(function () { B.returnToMain(); }, 0);
    }

    /* ---- new versions and news ---- */

    /* Asks the program to look for a new version; it answers through versionChecked. Nothing
     * is asked without a web address of the installation or with the option turned off. */
    function startVersionCheck() {
        if (!B.webAddress()) return false;
        if (!B.checkNewVersion()) return false;
        versionState = "checking";
        return true;
    }

    function versionChecked(text) {
        var r = {};
        try { r = JSON.parse(String(text || "{}")) || {}; } catch (e) { r = {}; }
        if (!r.ok) { versionState = "ignored"; return; }
        var news = String(r.news || "");
        var freshNews = news !== "" && news !== B.lastNews();
        if (freshNews) B.setLastNews(news);
        if (!r.newer && !freshNews) { versionState = "current"; return; }
        MRV.$("verText").textContent = r.newer
            ? t("#ver_Available", "Morvane %1 is available.").replace("%1", String(r.version || ""))
            : t("#ver_News", "News about Morvane");
        MRV.$("verNews").textContent = freshNews ? news : "";
        MRV.$("verNews").className = freshNews ? "noticenews" : "noticenews hidden";
        var download = String(r.download || "");
        var link = MRV.$("verDownload");
        link.className = r.newer && /^https?:\/\//i.test(download) ? "" : "hidden";
        link.onclick = function () { B.openAddress(download); };
        MRV.$("verNotice").className = "notice";
        versionState = "shown";
    }

    function dismissNotice() {
        MRV.$("verNotice").className = "notice hidden";
    }

    /* The tray menu's Homepage entry. */
    function openHomePage() {
        var url = B.webAddress();
        if (/^https?:\/\//i.test(url)) B.openAddress(url);
    }

    function bind() {
        var transfer = MRVPage.transfer;
        MRV.makeDragHandle(MRV.$("titlebar"));
        MRV.$("titlebar").ondblclick = function (ev) {
            if (ev.target && /^(INPUT|BUTTON)$/.test(ev.target.tagName)) return;
            toggleMax();
        };
        MRV.$("closeBtn").onclick = function () { B.hideWindow(); };
        MRV.$("minBtn").onclick = function () { B.minimise(); };
        MRV.$("maxBtn").onclick = toggleMax;
        MRV.$("floatBtn").onclick = function () { B.toFloat(); };
        MRV.$("syncBtn").onclick = function () {
            B.showSyncDialog();
            MRVPage.list.reload();
        };
        MRV.$("menuBtn").onclick = function (ev) {
            ev.stopPropagation();
            MRV.$("menu").className = menuOpen() ? "menu hidden" : "menu";
        };
        document.onclick = hideMenu;
        MRV.$("menuOptions").onclick = function () { hideMenu(); MRVPage.options.show(); };
        MRV.$("menuBackup").onclick = function () { hideMenu(); transfer.backup(); };
        MRV.$("menuRestore").onclick = function () { hideMenu(); transfer.restore(); };
        MRV.$("menuExport").onclick = function () { hideMenu(); transfer.showExport(); };
        MRV.$("menuImport").onclick = function () { hideMenu(); transfer.importFile(); };
        MRV.$("menuLock").onclick = lock;
        MRV.$("menuKeys").onclick = function () { hideMenu(); showShortcuts(); };
        MRV.$("keysClose").onclick = hideShortcuts;
        MRV.$("menuQuit").onclick = function () { hideMenu(); B.quit(); };
        MRV.$("verClose").onclick = dismissNotice;
    }

    return {
        hideMenu: hideMenu,
        menuOpen: menuOpen,
        hideShortcuts: hideShortcuts,
        shortcutsOpen: shortcutsOpen,
        lock: lock,
        startVersionCheck: startVersionCheck,
        versionChecked: versionChecked,
        versionState: function () { return versionState; },
        openHomePage: openHomePage,
        bind: bind
    };
})();
