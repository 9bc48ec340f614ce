/* The record list and its window of rows, the search field, the views on the left (all, starred,
 * trash, labels) and the selection. Only the rows on screen exist, placed over a spacer of the
 * full height. */
MRVPage.list = (function () {
    var S = MRVPage.state, R = MRVRecords, B = MRVBridge, t = MRVPage.t;
    var findRecord = MRVPage.findRecord, shownAt = MRVPage.shownAt;

    var ROW_HEIGHT = 50;
    var rows = [];              /* the row elements in the list, reused while scrolling */
    var spareRows = [];
    var searchTimer = null;

    function showDetail(id) { MRVPage.detail.show(id); }

    /* Reads records, labels and field names from the vault and redraws. */
    function reload() {
        S.records = B.allRecords();
        setTimeout(function () { MRVPage.transfer.tellDamage(); }, 0);
        S.byId = {};
        for (var i = 0; i < S.records.length; i++) {
            R.prepare(S.records[i]);
            S.byId[S.records[i].ID] = S.records[i];
        }
        S.ordered = null;
        S.labels = B.allLabels();
        S.fieldNames = B.allFieldNames();
        drawLabels();
        if (S.selectedId !== null && !findRecord(S.selectedId)) S.selectedId = null;
        refreshList();
        if (!S.editing) showDetail(S.selectedId);
        return S.records.length;
    }

    /* Draws a record's icon into span: its image, or the first letter of its title on its colour. */
    function paintIcon(span, rec, cls) {
        var image = R.recordImage(rec);
        MRV.clear(span);
        span.className = (cls || "icon") + (image ? " image" : "");
        if (image) {
            var img = MRV.el("img");
            img.alt = "";
            img.src = image;
            span.appendChild(img);
        } else {
            span.textContent = String(rec.Title || "?").charAt(0).toUpperCase();
        }
        span.style.backgroundColor = /^#[0-9A-Fa-f]{3,8}$/.test(rec.IconBGColor) ? rec.IconBGColor : "";
        return span;
    }

    function iconFor(rec, cls) {
        return paintIcon(MRV.el("span"), rec, cls);
    }

    function orderedRecords() {
        if (!S.ordered) S.ordered = S.records.slice(0).sort(R.compareRecords);
        return S.ordered;
    }

    function insertOrdered(rec) {
        if (S.ordered) R.insertSorted(S.ordered, rec);
    }

    function removeOrdered(rec) {
        if (!S.ordered) return;
        var at = S.ordered.indexOf(rec);
        if (at >= 0) S.ordered.splice(at, 1);
    }

    /* Takes records out of the page's model after they were deleted for good. */
    function forget(gone) {
        var drop = {};
        for (var i = 0; i < gone.length; i++) {
            drop[gone[i].ID] = true;
            delete S.byId[gone[i].ID];
        }
        var keep = [];
        for (var r = 0; r < S.records.length; r++) if (!drop[S.records[r].ID]) keep.push(S.records[r]);
        S.records = keep;
        if (S.ordered) {
            var keepOrdered = [];
            for (var o = 0; o < S.ordered.length; o++) if (!drop[S.ordered[o].ID]) keepOrdered.push(S.ordered[o]);
            S.ordered = keepOrdered;
        }
    }

    function viewTitle() {
        var view = S.view;
        return view === "trash" ? t("#idx_Trash", "Trash") : view === "star" ? t("#idx_Starred", "Starred")
            : view.indexOf("label:") === 0 ? (MRVPage.labelName(view.substring(6)) || "") : t("#idx_All", "All items");
    }

    /* Filters the records for the view and the search, redraws the rows on screen and keeps the
     * detail pane on a record of the list. */
    function refreshList() {
        var all = orderedRecords(), labelHits = S.query ? R.matchingLabels(S.labels, S.query) : [];
        S.shown = [];
        S.listGen++;
        for (var i = 0; i < all.length; i++) {
            var rec = all[i];
            if (!R.inView(rec, S.view) || !R.matches(rec, S.query, labelHits, B.base64Decode)) continue;
            rec._gen = S.listGen;
            rec._pos = S.shown.length;
            S.shown.push(rec);
        }
        MRV.$("emptyList").className = S.shown.length ? "hidden" : "muted emptylist";
        MRV.$("listTitle").textContent = viewTitle();
        MRV.$("listTitle").title = viewTitle();
        MRV.$("listCount").textContent = R.countText(S.shown.length, S.query !== "", t("#idx_Matches", "%1 found"));
        MRV.$("newBtn").className = S.view === "trash" ? "hidden" : "";
        MRV.$("emptyTrashBtn").className = S.view === "trash" && S.shown.length ? "danger" : "danger hidden";
        drawRows();
        if (S.selectedId !== null && shownAt(S.selectedId) < 0 && !S.editing) {
            S.selectedId = null;
            showDetail(null);
        }
    }

    function markNav() {
        var navs = document.querySelectorAll(".nav li");
        for (var n = 0; n < navs.length; n++) {
            navs[n].className = navs[n].getAttribute("data-view") === S.view ? "active" : "";
        }
    }

    function makeRow() {
        var li = MRV.el("li");
        li._icon = li.appendChild(MRV.el("span", "icon"));
        li._star = li.appendChild(MRV.el("span", "rstar", "\u2605"));
        li._totp = li.appendChild(MRV.el("span", "rtotp"));
        li._totp.title = t("#totp_Mark", "Has a one-time code");
        li._title = li.appendChild(MRV.el("div", "rtitle"));
        li._sub = li.appendChild(MRV.el("div", "rsub"));
        return li;
    }

    function fillRow(li, rec, index) {
        var top = index * ROW_HEIGHT + "px";
        if (li.style.top !== top) li.style.top = top;
        if (li._rec !== rec || li._ver !== rec._ver) {
            li._rec = rec;
            li._ver = rec._ver;
            li.setAttribute("data-id", rec.ID);
            paintIcon(li._icon, rec);
            li._star.style.display = rec.Star === "1" ? "" : "none";
            li._totp.style.display = R.codeIndex(rec) >= 0 ? "" : "none";
            li._title.textContent = rec.Title;
            li.title = rec.Title;
            li._sub.textContent = R.subtitle(rec);
        }
        var cls = rec.ID === S.selectedId ? "active" : "";
        if (li.className !== cls) li.className = cls;
    }

    function drawRows() {
        var list = MRV.$("recordList"), count = S.shown.length;
        MRV.$("recordSpacer").style.height = count * ROW_HEIGHT + "px";
        var height = list.clientHeight || 800;
        var most = R.maxScroll(count, height, ROW_HEIGHT);
        if (list.scrollTop > most) list.scrollTop = most;
        var range = R.rowRange(list.scrollTop, height, count, ROW_HEIGHT);
        var need = range.last - range.first;
        while (rows.length < need) rows.push(list.appendChild(spareRows.pop() || makeRow()));
        while (rows.length > need) {
            var extra = rows.pop();
            list.removeChild(extra);
            spareRows.push(extra);
        }
        for (var k = 0; k < need; k++) fillRow(rows[k], S.shown[range.first + k], range.first + k);
    }

    /* Scrolls the list so that position index is on screen. */
    function scrollToIndex(index) {
        var list = MRV.$("recordList");
        var top = R.scrollToShow(index, list.scrollTop, list.clientHeight, ROW_HEIGHT);
        if (top !== list.scrollTop) list.scrollTop = top;
        drawRows();
    }

    /* Applies the search field now. */
    function applySearch() {
        if (searchTimer) clearTimeout(searchTimer);
        searchTimer = null;
        var next = MRV.fold(MRV.$("search").value).replace(/^\s+|\s+$/g, "");
        MRV.$("searchClear").className = MRV.$("search").value ? "searchclear" : "searchclear hidden";
        if (next === S.query) return;
        S.query = next;
        MRV.$("recordList").scrollTop = 0;
        refreshList();
    }

    /* A keystroke in the search field: searches once typing pauses. */
    function searchSoon() {
        if (searchTimer) clearTimeout(searchTimer);
        searchTimer = setTimeout(applySearch, 60);
    }

    function clearSearch() {
        MRV.$("search").value = "";
        applySearch();
    }

    function drawLabels() {
        var list = MRV.$("labelList"), labels = S.labels;
        MRV.clear(list);
        for (var i = 0; i < labels.length; i++) {
            var li = MRV.el("li");
            li.setAttribute("data-view", "label:" + labels[i].id);
            li.title = labels[i].name;
            var ops = MRV.el("span", "labelops");
            var ren = MRV.el("a", null, "\u270E");
            ren.title = t("#idx_Rename", "Rename");
            ren.onclick = (function (id) {
                return function (ev) { ev.stopPropagation(); MRVPage.labels.renameAsk(id); };
            })(labels[i].id);
            var del = MRV.el("a", null, "\u2715");
            del.title = t("#idx_Delete", "Delete");
            del.onclick = (function (id) {
                return function (ev) { ev.stopPropagation(); MRVPage.labels.deleteAsk(id); };
            })(labels[i].id);
            ops.appendChild(ren);
            ops.appendChild(del);
            li.appendChild(ops);
            li.appendChild(MRV.el("span", "navicon", "#"));
            li.appendChild(MRV.el("span", "navtext", labels[i].name));
            list.appendChild(li);
        }
        bindNav();
        markNav();
    }

    function bindNav() {
        var navs = document.querySelectorAll(".nav li");
        for (var i = 0; i < navs.length; i++) {
            navs[i].onclick = (function (v) { return function () { selectView(v); }; })(navs[i].getAttribute("data-view"));
        }
    }

    function selectView(v) {
        S.view = v || "all";
        if (S.view.indexOf("label:") === 0) B.setLastOpenLabel(S.view.substring(6));
        else B.setLastOpenLabel("-1");
        S.selectedId = null;
        S.editing = null;
        MRV.$("recordList").scrollTop = 0;
        markNav();
        refreshList();
        showDetail(null);
    }

    function select(id) {
        S.selectedId = id === null || id === undefined ? null : String(id);
        S.editing = null;
        for (var k = 0; k < rows.length; k++) {
            var cls = rows[k]._rec && rows[k]._rec.ID === S.selectedId ? "active" : "";
            if (rows[k].className !== cls) rows[k].className = cls;
        }
        showDetail(S.selectedId);
    }

    /* Moves the selection by delta rows of the list (to an end for +-Infinity) and keeps it in view. */
    function moveSelection(delta) {
        if (!S.shown.length) return null;
        var next = R.moveTarget(shownAt(S.selectedId), delta, S.shown.length);
        select(S.shown[next].ID);
        scrollToIndex(next);
        return S.selectedId;
    }

    function pageRows() {
        return R.pageRows(MRV.$("recordList").clientHeight, ROW_HEIGHT);
    }

    /* After a change to rec: redraws its row and the list, and when it left the list moves the
     * selection to the record that took its place. */
    function changed(rec) {
        rec._ver = (rec._ver || 0) + 1;
        var wasSelected = rec.ID === S.selectedId, at = shownAt(rec.ID);
        refreshList();
        if (wasSelected && S.selectedId === null && at >= 0 && S.shown.length) {
            select(S.shown[Math.min(at, S.shown.length - 1)].ID);
        } else if (wasSelected && !S.editing) {
            showDetail(S.selectedId);
        }
    }

    /* Empties the list and the labels (the window locked). */
    function clearAll() {
        S.records = [];
        S.byId = {};
        S.ordered = null;
        S.query = "";
        S.labels = [];
        S.fieldNames = [];
        S.editing = null;
        S.selectedId = null;
        MRV.$("search").value = "";
        MRV.clear(MRV.$("labelList"));
        refreshList();
    }

    function bind() {
        MRV.$("search").oninput = searchSoon;
        MRV.$("search").onsearch = applySearch;
        MRV.$("searchClear").onclick = function () { clearSearch(); MRV.$("search").focus(); };
        var list = MRV.$("recordList");
        list.onscroll = drawRows;
        list.onclick = function (ev) {
            var n = ev.target;
            while (n && n !== list && n.tagName !== "LI") n = n.parentNode;
            if (n && n._rec) select(n._rec.ID);
        };
        list.ondblclick = function (ev) {
            var n = ev.target;
            while (n && n !== list && n.tagName !== "LI") n = n.parentNode;
            if (n && n._rec && n._rec.Deleted !== "1") MRVPage.editor.edit(n._rec.ID);
        };
        window.onresize = drawRows;
    }

    return {
        reload: reload,
        paintIcon: paintIcon,
        iconFor: iconFor,
        insertOrdered: insertOrdered,
        removeOrdered: removeOrdered,
        forget: forget,
        refresh: refreshList,
        drawRows: drawRows,
        drawLabels: drawLabels,
        scrollToIndex: scrollToIndex,
        applySearch: applySearch,
        clearSearch: clearSearch,
        searching: function () { return searchTimer !== null; },
        selectView: selectView,
        select: select,
        moveSelection: moveSelection,
        pageRows: pageRows,
        changed: changed,
        clearAll: clearAll,
        bind: bind
    };
})();
