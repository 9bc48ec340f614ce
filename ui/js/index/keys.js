/* The keyboard of the main page: Escape closes what is open; the shortcuts listed in the
 * shortcuts panel. */
MRVPage.keys = (function () {
    var S = MRVPage.state, R = MRVRecords, B = MRVBridge, t = MRVPage.t;

    function textSelected() {
        var a = document.activeElement;
        if (a && (a.tagName === "INPUT" || a.tagName === "TEXTAREA") && a.selectionStart !== a.selectionEnd) return true;
        return String(window.getSelection ? window.getSelection() : "") !== "";
    }

    function overlayOpen() {
        return document.querySelector(".overlay:not(.hidden)") !== null;
    }

    /* Escape: closes the topmost open thing; false when nothing was open. */
    function escape(inSearch) {
        var frame = MRVPage.frame;
        if (frame.menuOpen()) frame.hideMenu();
        else if (frame.shortcutsOpen()) frame.hideShortcuts();
        else if (MRVPage.options.isOpen()) MRVPage.options.hide();
        else if (MRVPage.transfer.exportOpen()) MRVPage.transfer.hideExport();
        else if (S.editing) MRVPage.editor.cancel();
        else if (inSearch && MRV.$("search").value) MRVPage.list.clearSearch();
        else if (inSearch) MRV.$("search").blur();
        else return false;
        return true;
    }

    function onKey(ev) {
        ev = ev || window.event;
        var key = ev.keyCode, ctrl = ev.ctrlKey || ev.metaKey, target = ev.target || {};
        var inSearch = target.id === "search";
        var typing = !inSearch && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName || "");
        var list = MRVPage.list, detail = MRVPage.detail;
        var handled = true;
        if (key === 27) {
            handled = escape(inSearch);
        } else if (overlayOpen()) {
            handled = false;
        } else if (ctrl && key === 83) {                  /* Ctrl+S */
            if (S.editing) MRVPage.editor.save(); else handled = false;
        } else if (ctrl && key === 76) {                  /* Ctrl+L */
            MRVPage.frame.lock();
        } else if (ctrl && key === 70) {                  /* Ctrl+F */
            MRV.$("search").focus();
            MRV.$("search").select();
        } else if (ctrl && key === 78) {                  /* Ctrl+N */
            if (S.view !== "trash") MRVPage.editor.newRecord(); else handled = false;
        } else if (S.editing || typing) {
            handled = false;
        } else if (ctrl && key === 67) {                  /* Ctrl+C */
            handled = !textSelected() && detail.copySelected(function (f) { return R.isSecret(f) && !R.isCode(f); },
                t("#idx_CopiedPassword", "Password copied."));
        } else if (ctrl && key === 84) {                  /* Ctrl+T */
            handled = MRVPage.totp.copy();
        } else if (ctrl && key === 66) {                  /* Ctrl+B */
            handled = detail.copySelected(R.isUserName, t("#idx_CopiedUser", "User name copied."));
        } else if (ctrl && key === 85) {                  /* Ctrl+U */
            var site = detail.selectedField(R.isWebsite);
            if (site) B.openAddress(String(site.value)); else handled = false;
        } else if (ctrl) {
            handled = false;
        } else if (key === 38 || key === 40) {            /* Up, Down */
            list.moveSelection(key === 38 ? -1 : 1);
        } else if (key === 33 || key === 34) {            /* Page Up, Page Down */
            list.moveSelection(key === 33 ? -list.pageRows() : list.pageRows());
        } else if (!inSearch && (key === 36 || key === 35)) { /* Home, End */
            list.moveSelection(key === 36 ? -Infinity : Infinity);
        } else if (key === 13) {                          /* Enter */
            var rec = MRVPage.findRecord(S.selectedId);
            if (rec && rec.Deleted !== "1") MRVPage.editor.edit(rec.ID); else handled = false;
        } else if (key === 46 && !inSearch) {             /* Delete */
            handled = detail.deleteSelectedAsk();
        } else {
            handled = false;
        }
        if (handled) {
            ev.preventDefault();
            ev.stopPropagation();
        }
        return !handled;
    }

    function bind() {
        document.onkeydown = onKey;
    }

    return { bind: bind };
})();
