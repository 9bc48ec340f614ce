/* The main page: records, labels, search, the record editor and the options. */
var MRVIndex = (function () {
    var op = MRV.op();
    var records = [];
    var labels = [];
    var fieldNames = [];
    var view = "all";          /* "all", "star", "trash" or "label:<id>" */
    var selectedId = null;
    var editing = null;        /* the record being edited; {} for a new one */
    var defaultFieldNames = ["User name", "Password", "Website", "E-mail", "PIN", "Number"];

    function t(key, def) { return MRV.tr(key, def); }

    /* Shows a status message that fades after a few seconds. */
    var statusTimer = null;
    function status(text) {
        var box = MRV.$("status");
        box.textContent = text || "";
        box.className = "status";
        if (statusTimer) clearTimeout(statusTimer);
        statusTimer = text ? setTimeout(function () { box.className = "status faded"; }, 4000) : null;
    }

    function decodeNote(rec) {
        var notes = rec.Fields.Note, out = [];
        for (var i = 0; i < notes.length; i++) {
            if (!notes[i] || !notes[i].Text) continue;
            var text = MRV.base64Text(notes[i].Text);
            out.push(text !== null ? text : String(op.Base64Decode(String(notes[i].Text))));
        }
        return out.join("\n");
    }

    function labelIds(rec) {
        var parts = String(rec.Labels || "").split(","), out = [];
        for (var i = 0; i < parts.length; i++) if (parts[i]) out.push(parts[i]);
        return out;
    }

    function labelName(id) {
        for (var i = 0; i < labels.length; i++) if (labels[i].id === id) return labels[i].name;
        return null;
    }

    var byId = {};              /* record id -> record */

    function findRecord(id) {
        return id === null || id === undefined ? null : byId[String(id)] || null;
    }

    /* Field kinds: 1 text, 2 password, 3 web address, 4 e-mail, 5 number, 7 PIN. Fields of other
     * kinds (6 from the CSV import) are secret when their name says so. */
    var secretName = /pass|pwd|kennwort|pin|secret|geheim|\u5bc6\u7801|\u53e3\u4ee4/i;
    function isSecret(f) {
        var type = String(f.Type);
        if (type === "2" || type === "7") return true;
        if (type === "1" || type === "3" || type === "4" || type === "5") return false;
        return secretName.test(String(f.Title || ""));
    }

    /* Sort key and search text of a record; the search text is made when first needed. */
    function prepare(rec) {
        rec._key = MRV.fold(rec.Title);
        rec._text = null;
        rec._ver = (rec._ver || 0) + 1;
    }

    function searchText(rec) {
        if (rec._text === null || rec._text === undefined) {
            var parts = [rec.Title], fields = rec.Fields.Fields;
            for (var i = 0; i < fields.length; i++) {
                if (fields[i] && !isSecret(fields[i]) && fields[i].value) parts.push(String(fields[i].value));
            }
            var note = decodeNote(rec);
            if (note) parts.push(note);
            rec._text = MRV.fold(parts.join("\n"));
        }
        return rec._text;
    }

    /* A damaged vault is said once per window, with the newest good backup to go back to. */
    var damageTold = false;
    function tellDamage() {
        if (damageTold || !op.vaultIsDamaged || !op.vaultIsDamaged()) return;
        damageTold = true;
        var copy = String(op.newestGoodBackup() || "");
        if (!copy) {
            alert(t("#idx_DamagedNoCopy", "The vault file is damaged: some records cannot be read. There is no good copy in the backup folder; do not sync or export until the vault is replaced."));
            return;
        }
        if (!confirm(t("#idx_Damaged", "The vault file is damaged: some records cannot be read. Restore the newest good copy (%1)? Its master password is asked next.").replace("%1", copy))) return;
        if (op.restoreNewestGoodBackup() !== 0) {
            status(t("#newdata_NotVault", "That file is not a Morvane vault."));
            return;
        }
        damageTold = false;
        MRV.win().HideWin();
        setTimeout(function () { MRV.win().ReturnMainWin(); reload(); }, 0);
    }

    /* Reads records, labels and field names from the vault and redraws. */
    function reload() {
        records = MRV.parseRecords(op.getAllPasswordData());
        setTimeout(tellDamage, 0);
        byId = {};
        for (var i = 0; i < records.length; i++) {
            prepare(records[i]);
            byId[records[i].ID] = records[i];
        }
        ordered = null;
        labels = MRV.parseIdNames(op.getAllLabelsData());
        fieldNames = MRV.parseIdNames(op.getAllFields());
        drawLabels();
        if (selectedId !== null && !findRecord(selectedId)) selectedId = null;
        refreshList();
        if (!editing) showDetail(selectedId);
        return records.length;
    }

    function inView(rec) {
        var deleted = rec.Deleted === "1";
        if (view === "trash") return deleted;
        if (deleted) return false;
        if (view === "star") return rec.Star === "1";
        if (view.indexOf("label:") === 0) return ("," + rec.Labels + ",").indexOf("," + view.substring(6) + ",") >= 0;
        return true;
    }

    /* Ids of the labels whose name matches query, as ",id," texts. */
    function matchingLabels(query) {
        var out = [];
        for (var i = 0; i < labels.length; i++) {
            if (MRV.fold(labels[i].name).indexOf(query) >= 0) out.push("," + labels[i].id + ",");
        }
        return out;
    }

    function matches(rec, query, labelHits) {
        if (!query) return true;
        if (searchText(rec).indexOf(query) >= 0) return true;
        if (labelHits.length && rec.Labels) {
            var own = "," + rec.Labels + ",";
            for (var i = 0; i < labelHits.length; i++) if (own.indexOf(labelHits[i]) >= 0) return true;
        }
        return false;
    }

    /* A record's image: its Icon when that is a Base64 image data address, else empty text. */
    var imageAddress = /^data:image\/(png|jpeg|gif|bmp);base64,[A-Za-z0-9+\/]+=*$/;
    var MAX_IMAGE_TEXT = 4 * 1024 * 1024;
    function recordImage(rec) {
        var icon = String(rec && rec.Icon || "");
        return icon.length <= MAX_IMAGE_TEXT && imageAddress.test(icon) ? icon : "";
    }

    /* Draws a record's icon into span: its image, or the first letter of its title on its colour. */
    function paintIcon(span, rec, cls) {
        var image = recordImage(rec);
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

    function subtitle(rec) {
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) {
            if (fields[i] && !isSecret(fields[i]) && fields[i].value) return String(fields[i].value);
        }
        return "";
    }

    /* ---- the record list: only the rows on screen exist, placed over a spacer of the full height ---- */

    var ROW_HEIGHT = 50;
    var ordered = null;         /* every record by title, then id; null until needed */
    var shown = [];             /* the records of the current list, in order */
    var listGen = 0;            /* a record is in shown when its _gen is listGen; _pos is its place */
    var rows = [];              /* the row elements in the list, reused while scrolling */
    var spareRows = [];
    var query = "";

    /* The position of a record in the current list, or -1. */
    function shownAt(id) {
        var rec = findRecord(id);
        return rec && rec._gen === listGen ? rec._pos : -1;
    }

    function compareRecords(a, b) {
        return a._key < b._key ? -1 : a._key > b._key ? 1 : Number(a.ID) - Number(b.ID);
    }

    function orderedRecords() {
        if (!ordered) ordered = records.slice(0).sort(compareRecords);
        return ordered;
    }

    function insertOrdered(rec) {
        if (!ordered) return;
        var lo = 0, hi = ordered.length;
        while (lo < hi) {
            var mid = (lo + hi) >> 1;
            if (compareRecords(ordered[mid], rec) < 0) lo = mid + 1; else hi = mid;
        }
        ordered.splice(lo, 0, rec);
    }

    function removeOrdered(rec) {
        if (!ordered) return;
        var at = ordered.indexOf(rec);
        if (at >= 0) ordered.splice(at, 1);
    }

    function viewTitle() {
        return view === "trash" ? t("#idx_Trash", "Trash") : view === "star" ? t("#idx_Starred", "Starred")
            : view.indexOf("label:") === 0 ? (labelName(view.substring(6)) || "") : t("#idx_All", "All items");
    }

    /* Filters the records for the view and the search, redraws the rows on screen and keeps the
     * detail pane on a record of the list. */
    function refreshList() {
        var all = orderedRecords(), labelHits = query ? matchingLabels(query) : [];
        shown = [];
        listGen++;
        for (var i = 0; i < all.length; i++) {
            var rec = all[i];
            if (!inView(rec) || !matches(rec, query, labelHits)) continue;
            rec._gen = listGen;
            rec._pos = shown.length;
            shown.push(rec);
        }
        MRV.$("emptyList").className = shown.length ? "hidden" : "muted emptylist";
        MRV.$("listTitle").textContent = viewTitle();
        MRV.$("listTitle").title = viewTitle();
        MRV.$("listCount").textContent = query ? t("#idx_Matches", "%1 found").replace("%1", shown.length)
            : String(shown.length);
        MRV.$("newBtn").className = view === "trash" ? "hidden" : "";
        MRV.$("emptyTrashBtn").className = view === "trash" && shown.length ? "danger" : "danger hidden";
        drawRows();
        if (selectedId !== null && shownAt(selectedId) < 0 && !editing) {
            selectedId = null;
            showDetail(null);
        }
    }

    /* Kept for the code that redraws after a change. */
    function drawList() { refreshList(); }

    function markNav() {
        var navs = document.querySelectorAll(".nav li");
        for (var n = 0; n < navs.length; n++) {
            navs[n].className = navs[n].getAttribute("data-view") === view ? "active" : "";
        }
    }

    function makeRow() {
        var li = MRV.el("li");
        li._icon = li.appendChild(MRV.el("span", "icon"));
        li._star = li.appendChild(MRV.el("span", "rstar", "\u2605"));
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
            li._title.textContent = rec.Title;
            li.title = rec.Title;
            li._sub.textContent = subtitle(rec);
        }
        var cls = rec.ID === selectedId ? "active" : "";
        if (li.className !== cls) li.className = cls;
    }

    function drawRows() {
        var list = MRV.$("recordList");
        MRV.$("recordSpacer").style.height = shown.length * ROW_HEIGHT + "px";
        var height = list.clientHeight || 800;
        if (list.scrollTop > Math.max(0, shown.length * ROW_HEIGHT - height)) {
            list.scrollTop = Math.max(0, shown.length * ROW_HEIGHT - height);
        }
        var first = Math.max(0, Math.floor(list.scrollTop / ROW_HEIGHT) - 2);
        var last = Math.min(shown.length, Math.ceil((list.scrollTop + height) / ROW_HEIGHT) + 2);
        var need = Math.max(0, last - first);
        while (rows.length < need) rows.push(list.appendChild(spareRows.pop() || makeRow()));
        while (rows.length > need) {
            var extra = rows.pop();
            list.removeChild(extra);
            spareRows.push(extra);
        }
        for (var k = 0; k < need; k++) fillRow(rows[k], shown[first + k], first + k);
    }

    /* Scrolls the list so that position index is on screen. */
    function scrollToIndex(index) {
        var list = MRV.$("recordList"), top = index * ROW_HEIGHT, height = list.clientHeight;
        if (top < list.scrollTop) list.scrollTop = top;
        else if (top + ROW_HEIGHT > list.scrollTop + height) list.scrollTop = top + ROW_HEIGHT - height;
        drawRows();
    }

    var searchTimer = null;
    /* Applies the search field now. */
    function applySearch() {
        if (searchTimer) clearTimeout(searchTimer);
        searchTimer = null;
        var next = MRV.fold(MRV.$("search").value).replace(/^\s+|\s+$/g, "");
        MRV.$("searchClear").className = MRV.$("search").value ? "searchclear" : "searchclear hidden";
        if (next === query) return;
        query = next;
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
        var list = MRV.$("labelList");
        MRV.clear(list);
        for (var i = 0; i < labels.length; i++) {
            var li = MRV.el("li");
            li.setAttribute("data-view", "label:" + labels[i].id);
            li.title = labels[i].name;
            var ops = MRV.el("span", "labelops");
            var ren = MRV.el("a", null, "\u270E");
            ren.title = t("#idx_Rename", "Rename");
            ren.onclick = (function (id) { return function (ev) { ev.stopPropagation(); renameLabelAsk(id); }; })(labels[i].id);
            var del = MRV.el("a", null, "\u2715");
            del.title = t("#idx_Delete", "Delete");
            del.onclick = (function (id) { return function (ev) { ev.stopPropagation(); deleteLabelAsk(id); }; })(labels[i].id);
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
        view = v || "all";
        if (view.indexOf("label:") === 0) op.setLastOpenLabelID(view.substring(6));
        else op.setLastOpenLabelID("-1");
        selectedId = null;
        editing = null;
        MRV.$("recordList").scrollTop = 0;
        markNav();
        refreshList();
        showDetail(null);
    }

    function select(id) {
        selectedId = id === null || id === undefined ? null : String(id);
        editing = null;
        for (var k = 0; k < rows.length; k++) {
            var cls = rows[k]._rec && rows[k]._rec.ID === selectedId ? "active" : "";
            if (rows[k].className !== cls) rows[k].className = cls;
        }
        showDetail(selectedId);
    }

    /* Moves the selection by delta rows of the list (to an end for +-Infinity) and keeps it in view. */
    function moveSelection(delta) {
        if (!shown.length) return null;
        var at = shownAt(selectedId);
        if (at < 0) at = delta > 0 ? -1 : shown.length;
        var next = Math.max(0, Math.min(shown.length - 1, delta === Infinity ? shown.length - 1
            : delta === -Infinity ? 0 : at + delta));
        select(shown[next].ID);
        scrollToIndex(next);
        return selectedId;
    }

    function pageRows() {
        return Math.max(1, Math.floor(MRV.$("recordList").clientHeight / ROW_HEIGHT) - 1);
    }

    function showDetail(id) {
        var rec = id === null ? null : findRecord(id);
        MRV.$("editView").className = "hidden";
        MRV.$("detailEmpty").className = rec ? "hidden" : "muted emptylist";
        MRV.$("detailView").className = rec ? "" : "hidden";
        if (!rec) return;
        var iconBox = MRV.$("viewIcon");
        var icon = iconFor(rec, "icon big");
        iconBox.parentNode.replaceChild(icon, iconBox);
        icon.id = "viewIcon";
        MRV.$("viewTitle").textContent = rec.Title;
        MRV.$("viewTitle").title = rec.Title;
        MRV.$("viewImageOps").className = recordImage(rec) ? "imageops" : "imageops hidden";
        MRV.$("saveImageBtn").onclick = function () { saveImage(rec.ID); };
        MRV.$("copyImageBtn").onclick = function () { copyImage(rec.ID); };
        MRV.$("printBtn").onclick = function () { printRecord(rec.ID); };
        var star = MRV.$("viewStar");
        star.textContent = rec.Star === "1" ? "\u2605" : "\u2606";
        star.className = rec.Star === "1" ? "star on" : "star";
        star.onclick = function () { setStar(rec.ID, rec.Star !== "1"); };

        var labelBox = MRV.$("viewLabels");
        MRV.clear(labelBox);
        var ids = labelIds(rec);
        for (var l = 0; l < ids.length; l++) {
            var name = labelName(ids[l]);
            if (name !== null) labelBox.appendChild(MRV.el("span", null, name));
        }

        var table = MRV.$("viewFields");
        MRV.clear(table);
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) {
            var f = fields[i] || {};
            var tr = MRV.el("tr");
            tr.appendChild(MRV.el("td", "fname", f.Title));
            var secret = isSecret(f);
            var value = MRV.el("td", "fvalue", secret ? "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022" : f.value);
            if (secret) value.setAttribute("data-secret", "1");
            tr.appendChild(value);
            var opsCell = MRV.el("td", "fops");
            if (secret) {
                var reveal = MRV.el("a", null, t("#idx_Show", "Show"));
                reveal.onclick = (function (cell, text, link) {
                    return function () {
                        var hidden = link.getAttribute("data-shown") !== "1";
                        cell.textContent = hidden ? text : "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
                        link.setAttribute("data-shown", hidden ? "1" : "0");
                        link.textContent = hidden ? t("#idx_Hide", "Hide") : t("#idx_Show", "Show");
                    };
                })(value, String(f.value || ""), reveal);
                opsCell.appendChild(reveal);
            }
            if (String(f.Type) === "3" && /^https?:\/\//i.test(String(f.value || ""))) {
                var open = MRV.el("a", null, t("#idx_Open", "Open"));
                open.onclick = (function (url) { return function () { MRV.win().OpenNewWin(url); }; })(String(f.value));
                opsCell.appendChild(open);
            }
            var copy = MRV.el("a", null, t("#idx_Copy", "Copy"));
            copy.onclick = (function (rid, index) { return function () { copyField(rid, index); }; })(rec.ID, i);
            opsCell.appendChild(copy);
            tr.appendChild(opsCell);
            table.appendChild(tr);
        }
        var note = decodeNote(rec);
        MRV.$("viewNoteBox").className = note ? "note" : "note hidden";
        MRV.$("viewNote").textContent = note;
        var trashed = rec.Deleted === "1";
        MRV.$("editBtn").className = trashed ? "hidden" : "";
        MRV.$("restoreBtn").className = trashed ? "plain" : "plain hidden";
        MRV.$("deleteBtn").textContent = trashed ? t("#idx_DeleteForever", "Delete for good") : t("#idx_Delete", "Delete");
        MRV.$("editBtn").onclick = function () { editRecord(rec.ID); };
        MRV.$("restoreBtn").onclick = function () { setDeleted(rec.ID, false); };
        MRV.$("deleteBtn").onclick = function () { if (selectedId === rec.ID) deleteSelectedAsk(); else deleteRecord(rec.ID); };
    }

    /* ---- record images ---- */

    /* Saves the record's image to a file the user chooses (as PNG). */
    function saveImage(id) {
        var image = recordImage(findRecord(id));
        if (!image) return false;
        op.SaveImage(image);
        return true;
    }

    function copyImage(id) {
        var image = recordImage(findRecord(id));
        if (!image) return false;
        op.CopyImageToClipbord(image);
        status(t("#img_Copied", "Image copied to the clipboard."));
        return true;
    }

    function showEditorIcon() {
        if (!editing) return;
        var rec = { Title: MRV.$("editTitle").value || editing.Title, Icon: editing.Icon, IconBGColor: editing.IconBGColor };
        paintIcon(MRV.$("editIcon"), rec, "icon big");
        MRV.$("removeImageBtn").className = recordImage(rec) ? "plain" : "plain hidden";
    }

    /* Asks for an image file and makes it the edited record's icon, scaled down by the program. */
    function pickImage() {
        if (!editing) return false;
        var data = String(op.OpenImage() || "");
        if (!data) return false;
        var icon = String(op.MakeRecordIcon(data) || "");
        if (!icon) {
            MRV.$("editError").textContent = t("#img_NotImage", "That file is not an image Morvane can read.");
            return false;
        }
        MRV.$("editError").textContent = "";
        editing.Icon = icon;
        showEditorIcon();
        return true;
    }

    /* The image button: the first time it explains what the image is for, then asks for the file. */
    function chooseImage() {
        if (!editing) return false;
        if (op.getIsFirstUseAddImage()) {
            op.setIsFirstUseAddImage();
            MRV.dialog({ title: t("#img_Choose", "Choose image…"),
                text: t("#img_FirstUse", "The image is shown in place of the letter icon. Morvane keeps it in the vault scaled down to 128 × 128 pixels, so even a large picture takes little room."),
                ok: t("#img_ChooseFile", "Choose a file…") }, pickImage);
            return true;
        }
        return pickImage();
    }

    function removeImage() {
        if (!editing) return false;
        editing.Icon = "";
        showEditorIcon();
        return true;
    }

    /* ---- printing ---- */

    function hasHiddenValues(rec) {
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) if (fields[i] && isSecret(fields[i]) && fields[i].value) return true;
        return false;
    }

    /* The plain text printed for a record; masked fields in clear only with withHidden. */
    function printableText(id, withHidden) {
        var rec = findRecord(id);
        if (!rec) return "";
        var lines = [String(rec.Title || "")];
        var names = [], ids = labelIds(rec);
        for (var l = 0; l < ids.length; l++) if (labelName(ids[l]) !== null) names.push(labelName(ids[l]));
        if (names.length) lines.push(t("#idx_Labels", "Labels") + ": " + names.join(", "));
        lines.push("");
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) {
            var f = fields[i];
            if (!f) continue;
            var value = String(f.value || "");
            if (isSecret(f) && value && !withHidden) value = t("#prt_Hidden", "(hidden)");
            lines.push(String(f.Title || "") + ": " + value);
        }
        var note = decodeNote(rec);
        if (note) lines.push("", t("#NoteTitle", "Note") + ":", note);
        return lines.join("\n");
    }

    /* Prints a record through the system's print dialog; hidden values only after a confirmation.
     * Returns whether they were included. */
    function printRecord(id) {
        var rec = findRecord(id);
        if (!rec) return false;
        var withHidden = hasHiddenValues(rec) && confirm(t("#prt_ConfirmHidden",
            "Print the hidden fields, such as passwords, in clear text too? Anyone who sees the paper can read them."));
        op.PrintText(printableText(id, withHidden));
        return withHidden;
    }

    /* ---- new versions and news ---- */

    var versionState = "off";   /* "off", "checking", "ignored", "current" or "shown" */

    /* Asks the program to look for a new version; it answers through onNewVersionChecked. Nothing
     * is asked without a web address of the installation or with the option turned off. */
    function startVersionCheck() {
        if (!String(op.getDefaultWebPageUrl() || "")) return false;
        if (!op.checkNewVersion()) return false;
        versionState = "checking";
        return true;
    }

    function onVersionChecked(text) {
        var r = {};
        try { r = JSON.parse(String(text || "{}")) || {}; } catch (e) { r = {}; }
        if (!r.ok) { versionState = "ignored"; return; }
        var news = String(r.news || "");
        var freshNews = news !== "" && news !== String(op.getLastNews() || "");
        if (freshNews) op.setLastNews(news);
        if (!r.newer && !freshNews) { versionState = "current"; return; }
        MRV.$("verText").textContent = r.newer
            ? t("#ver_Available", "Morvane %1 is available.").replace("%1", String(r.version || ""))
            : t("#ver_News", "News about Morvane");
        MRV.$("verNews").textContent = freshNews ? news : "";
        MRV.$("verNews").className = freshNews ? "noticenews" : "noticenews hidden";
        var download = String(r.download || "");
        var link = MRV.$("verDownload");
        link.className = r.newer && /^https?:\/\//i.test(download) ? "" : "hidden";
        link.onclick = function () { MRV.win().OpenNewWin(download); };
        MRV.$("verNotice").className = "notice";
        versionState = "shown";
    }

    function dismissNotice() {
        MRV.$("verNotice").className = "notice hidden";
    }

    /* Copies one field's value of a record to the clipboard. A masked field goes there as a
     * secret, which the program takes off the clipboard again after the set delay. */
    function copyField(id, index) {
        var rec = findRecord(id);
        var field = rec && rec.Fields.Fields[index];
        if (!field) return false;
        var text = String(field.value || "");
        if (String(field.Type) === "2") copySecret(text);
        else {
            op.CopyTextToClipbord(text);
            status(t("#idx_Copied", "Copied to the clipboard."));
        }
        return true;
    }

    /* Puts a secret on the clipboard and says when it is cleared. */
    function copySecret(text) {
        var delay = Number(op.CopySecretToClipbord(String(text)));
        status(delay > 0 ? t("#idx_CopiedClears", "Copied \u2013 clears in %1 s").replace("%1", String(delay))
            : t("#idx_Copied", "Copied to the clipboard."));
        return delay;
    }

    /* The selected text when it is (part of) a password: in a password field of the editor, or
     * in a revealed password of the open item. Null for anything else. */
    function secretSelection() {
        var el = document.activeElement;
        if (el && el.tagName === "INPUT") {
            var row = el.parentNode;
            if (el.type === "password" || (/\befvalue\b/.test(el.className) && row && row.getAttribute("data-type") === "2"))
                return el.value.substring(el.selectionStart, el.selectionEnd);
        }
        var sel = window.getSelection();
        if (!sel || sel.isCollapsed) return null;
        for (var node = sel.anchorNode; node && node !== document.body; node = node.parentNode) {
            if (node.getAttribute && node.getAttribute("data-secret") === "1") return String(sel);
        }
        return null;
    }

    /* A password the user copies with the keyboard goes to the clipboard as a secret too: the
     * engine's own copy is replaced by the program's right after it (cancelling the engine's copy
     * would make it write an empty clipboard). */
    document.addEventListener("copy", function () {
        var text = secretSelection();
        if (text) setTimeout(function () { copySecret(text); }, 0);
    }, true);

    /* ---- saving ---- */

    function recordObject(rec) {
        return {
            ID: rec.ID || "",
            Title: rec.Title || "",
            Deleted: rec.Deleted || "0",
            Star: rec.Star || "0",
            Labels: rec.Labels || "",
            IconBGColor: rec.IconBGColor || "#2D8CF0",
            Icon: rec.Icon || "",
            TimeStamp: "",
            ExternSeting: rec.ExternSeting || "",
            Fields: rec.Fields
        };
    }

    function update(rec) {
        var ok = op.updatePasswordData(JSON.stringify(recordObject(rec)));
        status(ok ? t("#idx_Saved", "Saved.") : t("#idx_SaveFailed", "The change could not be saved."));
        return ok;
    }

    /* After a change to rec: redraws its row and the list, and when it left the list moves the
     * selection to the record that took its place. */
    function changed(rec) {
        rec._ver = (rec._ver || 0) + 1;
        var wasSelected = rec.ID === selectedId, at = shownAt(rec.ID);
        refreshList();
        if (wasSelected && selectedId === null && at >= 0 && shown.length) {
            select(shown[Math.min(at, shown.length - 1)].ID);
        } else if (wasSelected && !editing) {
            showDetail(selectedId);
        }
    }

    function setStar(id, on) {
        var rec = findRecord(id);
        if (!rec) return false;
        var before = rec.Star;
        rec.Star = on ? "1" : "0";
        var ok = update(rec);
        if (!ok) rec.Star = before;
        changed(rec);
        return ok;
    }

    function setDeleted(id, deleted) {
        var rec = findRecord(id);
        if (!rec) return false;
        var before = rec.Deleted;
        rec.Deleted = deleted ? "1" : "0";
        var ok = update(rec);
        if (!ok) rec.Deleted = before;
        changed(rec);
        return ok;
    }

    /* Takes records out of the page's model after they were deleted for good. */
    function forget(gone) {
        var drop = {};
        for (var i = 0; i < gone.length; i++) {
            drop[gone[i].ID] = true;
            delete byId[gone[i].ID];
        }
        var keep = [];
        for (var r = 0; r < records.length; r++) if (!drop[records[r].ID]) keep.push(records[r]);
        records = keep;
        if (ordered) {
            var keepOrdered = [];
            for (var o = 0; o < ordered.length; o++) if (!drop[ordered[o].ID]) keepOrdered.push(ordered[o]);
            ordered = keepOrdered;
        }
    }

    /* Moves a record to the trash, or deletes it for good when it is there already. */
    function deleteRecord(id) {
        var rec = findRecord(id);
        if (!rec) return false;
        if (rec.Deleted !== "1") return setDeleted(id, true);
        if (!confirm(t("#idx_ConfirmDelete", "Delete this item for good?"))) return false;
        var ok = op.deletePasswordData(String(rec.ID));
        if (ok) {
            var at = shownAt(rec.ID);
            forget([rec]);
            if (rec.ID === selectedId) selectedId = null;
            refreshList();
            if (selectedId === null) showDetail(null);
            if (selectedId === null && at >= 0 && shown.length) select(shown[Math.min(at, shown.length - 1)].ID);
        }
        return ok;
    }

    function emptyTrash() {
        var ok = op.emptyTrash();
        if (ok) {
            var gone = [];
            for (var i = 0; i < records.length; i++) if (records[i].Deleted === "1") gone.push(records[i]);
            forget(gone);
            if (selectedId !== null && !findRecord(selectedId)) selectedId = null;
            refreshList();
            if (selectedId === null) showDetail(null);
        }
        return ok;
    }

    /* ---- editor ---- */

    function fieldNameOptions() {
        var names = defaultFieldNames.slice(0);
        for (var i = 0; i < fieldNames.length; i++) if (names.indexOf(fieldNames[i].name) < 0) names.push(fieldNames[i].name);
        var select = MRV.$("newFieldName");
        MRV.clear(select);
        for (var j = 0; j < names.length; j++) {
            var o = MRV.el("option", null, t("#field_" + names[j], names[j]));
            o.value = t("#field_" + names[j], names[j]);
            select.appendChild(o);
        }
    }

    function fieldTypes() {
        return [["1", t("#idx_TypeText", "Text")], ["2", t("#idx_TypePassword", "Password")],
            ["3", t("#idx_TypeUrl", "Web address")], ["4", t("#idx_TypeEmail", "E-mail")],
            ["5", t("#idx_TypeNumber", "Number")], ["7", t("#idx_TypePin", "PIN")]];
    }

    /* Adds one field row to the editor (before the row before, when given). */
    function addEditorField(name, type, value, before) {
        type = String(type || "1");
        var secret = isSecret({ Type: type, Title: name });
        var box = MRV.el("div", "editfield");
        box.setAttribute("data-type", type);
        var label = MRV.el("input", "efname");
        label.type = "text";
        label.value = name || "";
        var kind = MRV.el("select", "eftype");
        var types = fieldTypes();
        for (var k = 0; k < types.length; k++) {
            var o = MRV.el("option", null, types[k][1]);
            o.value = types[k][0];
            kind.appendChild(o);
        }
        if (type === "6") {
            var imported = MRV.el("option", null, secret ? t("#idx_TypePassword", "Password") : t("#idx_TypeText", "Text"));
            imported.value = "6";
            kind.appendChild(imported);
        }
        kind.value = type;
        kind.onchange = function () {
            var row = addEditorField(label.value, kind.value, input.value, box);
            box.parentNode.removeChild(box);
            row.focus();
        };
        var input = MRV.el("input", "efvalue");
        input.type = secret ? "password" : "text";
        input.value = value || "";
        box.appendChild(label);
        box.appendChild(kind);
        box.appendChild(input);
        var bar = null;
        if (secret) {
            var gen = MRV.el("a", null, t("#idx_Generate", "Generate"));
            gen.onclick = function () { input.value = generatePassword(); input.type = "text"; redraw(); };
            box.appendChild(gen);
            var show = MRV.el("a", null, t("#idx_Show", "Show"));
            show.onclick = function () { input.type = input.type === "password" ? "text" : "password"; };
            box.appendChild(show);
            bar = MRV.strengthBar();
            var redraw = MRV.watchStrength(input, bar);
        }
        var remove = MRV.el("a", null, "\u2715");
        remove.title = t("#idx_Delete", "Delete");
        remove.onclick = function () { box.parentNode.removeChild(box); };
        box.appendChild(remove);
        if (bar) box.appendChild(bar);
        if (before) MRV.$("editFields").insertBefore(box, before);
        else MRV.$("editFields").appendChild(box);
        return input;
    }

    function startEditor(rec) {
        editing = rec;
        MRV.$("detailEmpty").className = "hidden";
        MRV.$("detailView").className = "hidden";
        MRV.$("editView").className = "";
        MRV.$("editError").textContent = "";
        MRV.$("editTitle").value = rec.Title || "";
        showEditorIcon();
        MRV.clear(MRV.$("editFields"));
        var fields = rec.Fields ? rec.Fields.Fields : [];
        for (var i = 0; i < fields.length; i++) {
            if (fields[i]) addEditorField(fields[i].Title, fields[i].Type, fields[i].value);
        }
        MRV.$("editNote").value = rec.Fields ? decodeNote(rec) : "";
        var pick = MRV.$("editLabels");
        MRV.clear(pick);
        var ids = rec.Labels ? labelIds(rec) : (view.indexOf("label:") === 0 ? [view.substring(6)] : []);
        for (var l = 0; l < labels.length; l++) {
            var lab = MRV.el("label");
            var box = MRV.el("input");
            box.type = "checkbox";
            box.value = labels[l].id;
            box.checked = ids.indexOf(labels[l].id) >= 0;
            lab.appendChild(box);
            lab.appendChild(document.createTextNode(" " + labels[l].name));
            pick.appendChild(lab);
        }
        fieldNameOptions();
        MRV.$("editBody").scrollTop = 0;
        generatePassword();
        MRV.$("editTitle").focus();
    }

    /* Opens the editor on a new record with a user name and a password field. */
    function newRecord() {
        select(null);
        startEditor({ Fields: { Fields: [
            { Title: t("#field_User name", "User name"), Type: "1", value: "" },
            { Title: t("#field_Password", "Password"), Type: "2", value: "" },
            { Title: t("#field_Website", "Website"), Type: "3", value: "" }
        ], Note: [] } });
    }

    function editRecord(id) {
        var rec = findRecord(id);
        if (!rec) return false;
        startEditor(JSON.parse(JSON.stringify(rec)));
        return true;
    }

    /* Saves the editor: adds a new record or updates the edited one. Returns the record's id, or
     * null when nothing was saved. */
    function saveEditor() {
        if (!editing) return null;
        var title = MRV.$("editTitle").value.replace(/^\s+|\s+$/g, "");
        if (!title) {
            MRV.$("editError").textContent = t("#idx_NeedTitle", "Give the item a title.");
            return null;
        }
        var fields = [];
        var rows = MRV.$("editFields").childNodes;
        for (var i = 0; i < rows.length; i++) {
            var name = rows[i].querySelector(".efname").value;
            var value = rows[i].querySelector(".efvalue").value;
            if (!name && !value) continue;
            fields.push({ Title: name, Type: rows[i].getAttribute("data-type"), value: value, expiredatas: "0" });
        }
        var noteText = MRV.$("editNote").value;
        var notes = noteText ? [{ Text: String(op.Base64Encode(noteText)) }] : [];
        var picked = [];
        var boxes = MRV.$("editLabels").querySelectorAll("input");
        for (var b = 0; b < boxes.length; b++) if (boxes[b].checked) picked.push(boxes[b].value);

        var rec = editing;
        rec.Title = title;
        rec.Labels = picked.length ? "," + picked.join(",") + "," : "";
        rec.Fields = { Fields: fields, Note: notes };
        var id = null;
        if (rec.ID) {
            if (update(rec)) id = String(rec.ID);
        } else {
            var newId = op.addPasswordData(JSON.stringify([recordObject(rec)]));
            if (newId >= 0) {
                id = String(newId);
                status(t("#idx_Saved", "Saved."));
            }
        }
        if (id === null) {
            MRV.$("editError").textContent = t("#idx_SaveFailed", "The change could not be saved.");
            return null;
        }
        editing = null;
        leaveEditor();
        var target = findRecord(id);
        if (target) {
            removeOrdered(target);
            target.Title = rec.Title;
            target.Labels = rec.Labels;
            target.Fields = rec.Fields;
            target.Icon = rec.Icon || "";
        } else {
            target = MRV.parseRecords(JSON.stringify([recordObject(rec)]))[0];
            target.ID = id;
            records.push(target);
            byId[id] = target;
        }
        prepare(target);
        insertOrdered(target);
        selectedId = id;
        refreshList();
        if (shownAt(selectedId) >= 0) scrollToIndex(shownAt(selectedId));
        showDetail(selectedId);
        return id;
    }

    /* Takes the keyboard focus out of the editor as it closes, so the list's keys work again. */
    function leaveEditor() {
        var a = document.activeElement;
        if (a && a.blur && MRV.$("editView").contains(a)) a.blur();
    }

    function cancelEditor() {
        editing = null;
        leaveEditor();
        showDetail(selectedId);
    }

    /* ---- password generator ---- */

    var generatorInfo = { available: false, bitsPerWord: 0, minLength: 4, maxLength: 128, minWords: 3, maxWords: 12,
                          defaultWords: 5 };

    function boundedNumber(id, low, high, fallback) {
        var n = parseInt(MRV.$(id).value, 10);
        if (isNaN(n)) n = fallback;
        n = Math.max(low, Math.min(high, n));
        MRV.$(id).value = String(n);
        return n;
    }

    function generatorMode() {
        return generatorInfo.available && MRV.$("genMode").value === "passphrase" ? "passphrase" : "password";
    }

    /* A new password or passphrase as the generator panel is set; the panel's preview shows it. */
    function generatePassword() {
        var result, bits;
        if (generatorMode() === "passphrase") {
            var words = boundedNumber("genWords", generatorInfo.minWords, generatorInfo.maxWords,
                                      generatorInfo.defaultWords);
            result = String(op.getRandPassphrase(words, MRV.$("genSeparator").value || "-",
                                                 MRV.$("genCapital").checked, MRV.$("genDigit").checked));
            bits = words * generatorInfo.bitsPerWord;
        } else {
            var len = boundedNumber("genLength", generatorInfo.minLength, generatorInfo.maxLength, 16);
            var upper = MRV.$("genUpper").checked, lower = MRV.$("genLower").checked;
            var digits = MRV.$("genDigits").checked, special = MRV.$("genSpecial").checked;
            if (!upper && !lower && !digits && !special) upper = lower = digits = special = true;
            result = String(op.getRandPassword(len, upper, lower, special, digits));
            bits = len * Math.log(26 * (upper ? 1 : 0) + 26 * (lower ? 1 : 0) + 12 * (special ? 1 : 0) +
                                  10 * (digits ? 1 : 0)) / Math.LN2;
        }
        MRV.$("genOutput").value = result;
        showGeneratorStrength(bits);
        return result;
    }

    var generatorStrength = null;

    function showGeneratorStrength(bits) {
        MRV.showStrength(generatorStrength, MRV.$("genOutput").value);
        MRV.$("genBits").textContent = MRV.$("genOutput").value
            ? t("#gen_Entropy", "Entropy:") + " " + Math.floor(bits) + " " + t("#gen_Bits", "bits") : "";
    }

    function setGeneratorMode(mode) {
        if (!generatorInfo.available) mode = "password";
        MRV.$("genMode").value = mode;
        MRV.$("genCharOpts").className = mode === "password" ? "" : "hidden";
        MRV.$("genWordOpts").className = mode === "passphrase" ? "" : "hidden";
        return generatePassword();
    }

    function setupGenerator() {
        try {
            var info = JSON.parse(String(op.getGeneratorInfo() || "{}"));
            for (var k in generatorInfo) if (generatorInfo.hasOwnProperty(k) && info.hasOwnProperty(k)) generatorInfo[k] = info[k];
        } catch (e) {
            generatorInfo.available = false;
        }
        MRV.$("genLength").min = String(generatorInfo.minLength);
        MRV.$("genLength").max = String(generatorInfo.maxLength);
        MRV.$("genWords").min = String(generatorInfo.minWords);
        MRV.$("genWords").max = String(generatorInfo.maxWords);
        MRV.$("genWords").value = String(generatorInfo.defaultWords);
        /* Without a word list the panel makes passwords only. */
        MRV.$("genMode").className = generatorInfo.available ? "" : "hidden";
        generatorStrength = MRV.strengthBar();
        generatorStrength.id = "genStrength";
        MRV.$("genStrength").parentNode.replaceChild(generatorStrength, MRV.$("genStrength"));
        MRV.$("genMode").onchange = function () { setGeneratorMode(MRV.$("genMode").value); };
        MRV.$("genNew").onclick = generatePassword;
        var controls = ["genLength", "genUpper", "genLower", "genDigits", "genSpecial", "genWords", "genSeparator",
                        "genCapital", "genDigit"];
        for (var i = 0; i < controls.length; i++) MRV.$(controls[i]).onchange = generatePassword;
    }

    /* ---- labels ---- */

    /* Reads the labels again after a change to them; the records stay as they are. */
    function reloadLabels() {
        labels = MRV.parseIdNames(op.getAllLabelsData());
        if (view.indexOf("label:") === 0 && labelName(view.substring(6)) === null) view = "all";
        drawLabels();
        refreshList();
        if (!editing) showDetail(selectedId);
    }

    function addLabel(name) {
        var id = op.addNewLabel(name);
        reloadLabels();
        return id;
    }

    function renameLabel(id, name) {
        var ok = op.renameLabel(String(id), name);
        reloadLabels();
        return ok;
    }

    function addLabelAsk() {
        return MRV.dialog({ title: t("#idx_AddLabel", "Add label"), text: t("#idx_LabelName", "Name of the new label:"),
            value: "" }, addLabel);
    }

    function renameLabelAsk(id) {
        return MRV.dialog({ title: t("#idx_Rename", "Rename"), text: t("#idx_LabelRename", "New name of the label:"),
            value: labelName(id) || "" }, function (name) { renameLabel(id, name); });
    }

    function deleteLabelAsk(id) {
        if (!confirm(t("#idx_LabelDelete", "Delete this label? Its items stay."))) return false;
        var ok = op.deleteLabel(String(id));
        if (view === "label:" + id) view = "all";
        reloadLabels();
        return ok;
    }

    function addFieldName(name) {
        op.addFieldData(name);
        fieldNames = MRV.parseIdNames(op.getAllFields());
        fieldNameOptions();
        MRV.$("newFieldName").value = name;
    }

    /* ---- options ---- */

    var openedOptions = null;

    function showOptions() {
        var o = MRV.parseQuoted(op.getOptions());
        openedOptions = o;
        MRV.$("optStart").checked = o.startwithwindow === "1";
        MRV.$("optHide").checked = o.hideinminisize === "1";
        MRV.$("optCheckVer").checked = o.autochecknewver === "1";
        /* Without a web address of the installation there is nothing to look at. */
        MRV.$("optCheckVerRow").className = String(op.getDefaultWebPageUrl() || "") ? "form-row" : "form-row hidden";
        var clip = MRV.$("optClipboard");
        clip.value = String(parseInt(o.clearclipboard, 10) > 0 ? parseInt(o.clearclipboard, 10) : 0);
        if (clip.value === "") clip.value = "20";
        MRV.$("optLockScreen").checked = o.lockonscreenlock !== "0";
        MRV.$("optLockSleep").checked = o.lockonsleep !== "0";
        /* Without a notification area a hidden window could not be brought back. */
        var noTray = o.trayavailable === "0";
        MRV.$("optHide").disabled = noTray;
        MRV.$("optHideRow").className = noTray ? "form-row unavailable" : "form-row";
        MRV.$("optNoTray").className = noTray ? "muted" : "muted hidden";
        var lock = MRV.$("optAutoLock");
        lock.value = parseInt(o.autolock, 10) > 0 ? String(parseInt(o.autolock, 10)) : "0";
        if (lock.value === "") lock.value = "0";
        var lng = MRV.$("optLng");
        MRV.clear(lng);
        var languages = MRV.parseLanguages(op.getLngsInfo());
        for (var i = 0; i < languages.length; i++) {
            var opt = MRV.el("option", null, languages[i].name);
            opt.value = languages[i].id;
            lng.appendChild(opt);
        }
        lng.value = o.lng || "";
        MRV.$("optSync").value = String(o.syncdrive || "").toLowerCase() === "aliyuncs" ? "aliyuncs" : "";
        MRV.$("optPath").textContent = o.dbpath || "";
        MRV.$("appVersion").textContent = "Morvane " + String(op.getAppVersion() || "");
        MRV.$("pwResult").textContent = "";
        showStorage();
        MRV.$("optionsDlg").className = "overlay";
        MRV.$("optionsBox").scrollTop = 0;
    }

    /* ---- storage settings (part of the options) ---- */

    /* Fills the storage section; the stored secret is never shown, only that there is one. */
    function showStorage() {
        var s = {};
        try { s = JSON.parse(String(op.getStorageSettings() || "{}")); } catch (e) { s = {}; }
        MRV.$("stDialect").value = s.dialect === "s3" ? "s3" : "kvs";
        MRV.$("stEndpoint").value = s.endpoint || "";
        MRV.$("stRegion").value = s.region || "";
        MRV.$("stRegion").placeholder = s.defaultRegion || "us-east-1";
        MRV.$("stBucket").value = s.bucket || "";
        MRV.$("stBucket").placeholder = s.defaultBucket || "morvane";
        MRV.$("stAccessKey").value = s.accessKeyId || "";
        MRV.$("stSecret").value = "";
        MRV.$("stSecret").placeholder = s.hasSecret ? t("#st_SecretKept", "•••••••• (stored; leave empty to keep it)") : "";
        MRV.$("stVirtualHost").checked = !!s.virtualHost;
        MRV.$("stResult").textContent = "";
        storageEndpointChanged();
    }

    function storageEndpointChanged() {
        var plain = /^\s*http:\/\//i.test(MRV.$("stEndpoint").value);
        MRV.$("stPlainHttp").className = plain ? "form-row muted" : "form-row muted hidden";
    }

    /* Stores the storage section; an empty secret field keeps the stored secret. */
    function saveStorage() {
        var saved = op.setStorageSettings(JSON.stringify({
            dialect: MRV.$("stDialect").value,
            endpoint: MRV.$("stEndpoint").value,
            region: MRV.$("stRegion").value,
            bucket: MRV.$("stBucket").value,
            accessKeyId: MRV.$("stAccessKey").value,
            secret: MRV.$("stSecret").value,
            virtualHost: MRV.$("stVirtualHost").checked
        }));
        if (MRV.$("stSecret").value) {
            MRV.$("stSecret").value = "";
            MRV.$("stSecret").placeholder = t("#st_SecretKept", "•••••••• (stored; leave empty to keep it)");
        }
        return saved;
    }

    /* Stores the section, then tries it and tells what was found. */
    function testStorage() {
        var out = MRV.$("stResult");
        out.textContent = t("#st_Testing", "Testing the connection…");
        saveStorage();
        var r = {};
        try { r = JSON.parse(String(op.testStorageConnection() || "{}")); } catch (e) { r = {}; }
        var code = r.code || "";
        var texts = {
            ok: t("#st_Ok", "Reachable, and the key is accepted."),
            unreachable: t("#st_Unreachable", "The storage cannot be reached."),
            untrusted: t("#st_Untrusted", "The storage's certificate is not trusted."),
            refused: t("#st_Refused", "Refused: wrong key or secret, or this computer's clock is off (%1).").replace("%1", code),
            other: t("#st_Other", "The storage answered with an error (%1).").replace("%1", code)
        };
        if (r.outcome === "bucketmissing") {
            out.textContent = t("#st_BucketMissing", "The bucket does not exist. Create it now?");
            if (confirm(out.textContent)) {
                out.textContent = op.createStorageBucket() ? t("#st_BucketCreated", "The bucket was created.")
                                                           : t("#st_BucketFailed", "The bucket could not be created.");
            }
            return r.outcome;
        }
        out.textContent = texts[r.outcome] || texts.other;
        return r.outcome;
    }

    /* Stores the options; a changed language asks for a restart. */
    function saveOptions() {
        var lng = MRV.$("optLng").value || "";
        var restart = "0";
        if (openedOptions && lng !== (openedOptions.lng || "") &&
            confirm(t("#opt_Restart", "The new language shows after a restart. Restart Morvane now?"))) {
            restart = "1";
        }
        op.setOptions(JSON.stringify({
            startwithwindow: MRV.$("optStart").checked ? "1" : "0",
            autolock: MRV.$("optAutoLock").value,
            autochecknewver: MRV.$("optCheckVer").checked ? "1" : "0",
            lng: lng,
            needrestart: restart,
            hideinminisize: MRV.$("optHide").checked ? "1" : "0",
            syncdrive: MRV.$("optSync").value,
            clearclipboard: MRV.$("optClipboard").value,
            lockonscreenlock: MRV.$("optLockScreen").checked ? "1" : "0",
            lockonsleep: MRV.$("optLockSleep").checked ? "1" : "0"
        }));
        saveStorage();
        MRV.$("optionsDlg").className = "overlay hidden";
    }

    function changePassword() {
        var oldPw = MRV.$("pwOld").value, newPw = MRV.$("pwNew").value, result = MRV.$("pwResult");
        if (newPw.length < 6) { result.textContent = t("#newdata_Short", "The master password needs at least 6 characters."); return -3; }
        if (newPw !== MRV.$("pwNew2").value) { result.textContent = t("#newdata_Mismatch", "The two passwords differ."); return -3; }
        if (MRV.strengthOf(newPw).score < 2 &&
            !confirm(t("#strength_UseWeak", "This password is weak and easy to guess. Use this weak password anyway?"))) return -3;
        var code = op.resetPassword(String(op.getLastLoginEmail() || ""), oldPw, newPw);
        result.textContent = code === 1 ? t("#opt_PwChanged", "The master password was changed.")
            : code === -1 ? t("#login_Wrong", "The e-mail or the master password is wrong.")
            : t("#opt_PwFailed", "The password could not be changed.");
        MRV.$("pwOld").value = MRV.$("pwNew").value = MRV.$("pwNew2").value = "";
        redrawPwStrength();
        return code;
    }

    /* ---- menu ---- */

    function hideMenu() { MRV.$("menu").className = "menu hidden"; }

    function backup() {
        var path = String(op.BackupMRVDFile() || "");
        status(path ? t("#idx_BackedUp", "Backup written: ") + path : "");
    }

    function restore() {
        var path = String(op.openExistMRVData() || "");
        if (!path) return;
        if (!confirm(t("#idx_ConfirmRestore", "Replace the vault with this file? Its master password is asked next."))) return;
        var result = op.recoverMRVData(path);
        if (result !== 0) {
            status(t("#newdata_NotVault", "That file is not a Morvane vault."));
            return;
        }
        MRV.win().HideWin();
        setTimeout(function () { MRV.win().ReturnMainWin(); reload(); }, 0);
    }

    /* The report of an import (MRVImport result object) as lines for the message box. */
    function importReport(result) {
        if (!result.ok) {
            var at = String(result.errorAt || "");
            var reasons = {
                unreadable: t("#imp_Unreadable", "The file could not be read."),
                empty: t("#imp_Empty", "The file is empty: it holds nothing to import."),
                notText: t("#imp_NotText", "This is not a text file. Choose a CSV file or a Morvane export (.mrve)."),
                notCsv: t("#imp_NotCsv", "This file is not CSV: it looks like JSON, XML or HTML. Choose a CSV file or a Morvane export (.mrve)."),
                notMrve: t("#imp_NotMrve", "This file is not a Morvane export (.mrve), or it is damaged."),
                valueTooLarge: t("#imp_ValueTooLarge", "A single value in this file (line or entry %1) is larger than 1 MiB.").replace("%1", at),
                rowTooLarge: t("#imp_RowTooLarge", "A single row in this file (line or entry %1) is larger than 16 MiB.").replace("%1", at),
                writeFailed: t("#imp_WriteFailed", "The vault could not be written.")
            };
            return [reasons[result.error] || t("#idx_ImportFailed", "Nothing could be imported from that file."),
                t("#imp_Unchanged", "Nothing was imported; the vault is unchanged.")];
        }
        var lines = [t("#imp_Added", "Items added: %1").replace("%1", String(result.added)),
            t("#imp_LabelsCreated", "Labels created: %1").replace("%1", String(result.labelsCreated))];
        var skipped = result.skipped || {};
        if (skipped.empty) lines.push(t("#imp_SkippedEmpty", "Rows skipped because they hold no value: %1").replace("%1", String(skipped.empty)));
        if (skipped.notObject) lines.push(t("#imp_SkippedNotObject", "Entries skipped because they are not items: %1").replace("%1", String(skipped.notObject)));
        if (result.layout) lines.push(t("#imp_Layout", "Columns read as in an export of: %1").replace("%1", layoutNames[result.layout] || result.layout));
        return lines;
    }

    var layoutNames = { keepassxc: "KeePassXC", bitwarden: "Bitwarden", chrome: "Chrome / Chromium / Edge / Brave",
        firefox: "Firefox", "1password": "1Password", lastpass: "LastPass" };

    /* Imports a file the user chooses and reports the counts. Returns the result object. */
    function importFile() {
        var path = String(MRV.win().getOpenFileName(t("#idx_Import", "Import data"), "",
            t("#idx_ImportFilter", "Morvane export (*.mrve);;CSV (*.csv)")) || "");
        if (!path) return null;
        var type = /\.mrve$/i.test(path) ? "MRVE" : "CSV";
        var result;
        try { result = JSON.parse(String(op.importFile(path, type))); } catch (e) { result = { ok: false, error: "" }; }
        if (result.layout === "generic") result.layout = t("#imp_Generic", "a CSV file with a header row");
        var lines = importReport(result);
        status(result.ok ? t("#idx_Imported", "Imported.") + " " + lines[0] : lines[0]);
        alert(lines.join("\n"));
        reload();
        return result;
    }

    /* Export: a warning and the master password first. */
    function showExport() {
        MRV.$("expPassword").value = "";
        MRV.$("expError").textContent = "";
        MRV.$("exportDlg").className = "overlay";
        MRV.$("expPassword").focus();
    }

    function hideExport() {
        MRV.$("expPassword").value = "";
        MRV.$("exportDlg").className = "overlay hidden";
    }

    /* Checks the master password and writes the export. Returns whether a file was written. */
    function confirmExport() {
        var pw = MRV.$("expPassword").value;
        if (!pw || !op.checkPassword(String(op.getLastLoginEmail() || ""), pw)) {
            MRV.$("expPassword").value = "";
            MRV.$("expError").textContent = t("#exp_WrongPassword", "The master password is wrong.");
            return false;
        }
        hideExport();
        var ok = MRV.win().ExportToFile();
        if (ok) status(t("#idx_Exported", "Exported."));
        return ok;
    }

    function bind() {
        MRV.makeDragHandle(MRV.$("titlebar"));
        MRV.$("titlebar").ondblclick = function (ev) {
            if (ev.target && /^(INPUT|BUTTON)$/.test(ev.target.tagName)) return;
            toggleMax();
        };
        MRV.$("closeBtn").onclick = function () { MRV.win().HideWin(); };
        MRV.$("minBtn").onclick = function () { MRV.win().MainMiniSizeWin(); };
        MRV.$("maxBtn").onclick = toggleMax;
        MRV.$("floatBtn").onclick = function () { MRV.win().MiniszieToFloatWin(); };
        MRV.$("syncBtn").onclick = function () {
            MRV.op("MRVSyncAdapter").ShowSyncDialog();
            reload();
        };
        MRV.$("menuBtn").onclick = function (ev) {
            ev.stopPropagation();
            MRV.$("menu").className = MRV.$("menu").className.indexOf("hidden") >= 0 ? "menu" : "menu hidden";
        };
        document.onclick = hideMenu;
        MRV.$("menuOptions").onclick = function () { hideMenu(); showOptions(); };
        MRV.$("menuBackup").onclick = function () { hideMenu(); backup(); };
        MRV.$("menuRestore").onclick = function () { hideMenu(); restore(); };
        MRV.$("menuExport").onclick = function () { hideMenu(); showExport(); };
        MRV.$("expCancel").onclick = hideExport;
        MRV.$("expOk").onclick = confirmExport;
        MRV.$("expPassword").onkeydown = function (ev) { if (ev.keyCode === 13) confirmExport(); };
        MRV.$("menuImport").onclick = function () { hideMenu(); importFile(); };
        MRV.$("menuLock").onclick = lock;
        MRV.$("menuKeys").onclick = function () { hideMenu(); showShortcuts(); };
        MRV.$("keysClose").onclick = function () { MRV.$("keysDlg").className = "overlay hidden"; };
        MRV.$("menuQuit").onclick = function () { hideMenu(); MRV.win().quitApp(); };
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
            if (n && n._rec && n._rec.Deleted !== "1") editRecord(n._rec.ID);
        };
        window.onresize = drawRows;
        MRV.$("newBtn").onclick = newRecord;
        MRV.$("emptyTrashBtn").onclick = function () {
            if (confirm(t("#idx_ConfirmEmpty", "Delete every item in the trash for good?"))) emptyTrash();
        };
        MRV.$("addLabelBtn").onclick = addLabelAsk;
        MRV.$("addFieldBtn").onclick = function () {
            addEditorField(MRV.$("newFieldName").value, MRV.$("newFieldType").value, "").focus();
        };
        MRV.$("newFieldNameBtn").onclick = function () {
            MRV.dialog({ title: t("#idx_NewFieldName", "New field name"), text: t("#idx_FieldName", "Name of the new field:"),
                value: "" }, addFieldName);
        };
        MRV.$("saveBtn").onclick = saveEditor;
        MRV.$("chooseImageBtn").onclick = chooseImage;
        MRV.$("removeImageBtn").onclick = removeImage;
        MRV.$("editTitle").oninput = showEditorIcon;
        MRV.$("verClose").onclick = dismissNotice;
        MRV.$("cancelBtn").onclick = cancelEditor;
        MRV.$("optSave").onclick = saveOptions;
        MRV.$("optCancel").onclick = function () { MRV.$("optionsDlg").className = "overlay hidden"; };
        MRV.$("pwBtn").onclick = changePassword;
        MRV.$("stTest").onclick = testStorage;
        MRV.$("stEndpoint").onkeyup = storageEndpointChanged;
    }

    function lock() {
        hideMenu();
        MRV.win().LockWin();
        setTimeout(function () { MRV.win().ReturnMainWin(); }, 0);
    }

    /* The first field of the selected record that fits test, or null. */
    function selectedField(test) {
        var rec = findRecord(selectedId);
        if (!rec || editing) return null;
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) if (fields[i] && fields[i].value && test(fields[i])) return fields[i];
        return null;
    }

    function copySelected(test, what) {
        var f = selectedField(test);
        if (!f) return false;
        op.CopyTextToClipbord(String(f.value));
        status(what);
        return true;
    }

    function isUserName(f) {
        var type = String(f.Type);
        return (type === "1" || type === "4" || type === "6") && !isSecret(f) && !/^https?:/i.test(String(f.value));
    }

    function isWebsite(f) {
        return /^https?:\/\//i.test(String(f.value)) && (String(f.Type) === "3" || String(f.Type) === "6");
    }

    /* Moves the selected record to the trash after the page's confirmation. */
    function deleteSelectedAsk() {
        var rec = findRecord(selectedId);
        if (!rec) return false;
        if (rec.Deleted === "1") return deleteRecord(rec.ID);
        MRV.dialog({ text: t("#idx_ConfirmTrash", "Move this item to the trash?"), ok: t("#idx_Delete", "Delete"),
            danger: true }, function () { deleteRecord(rec.ID); });
        return true;
    }

    function textSelected() {
        var a = document.activeElement;
        if (a && (a.tagName === "INPUT" || a.tagName === "TEXTAREA") && a.selectionStart !== a.selectionEnd) return true;
        return String(window.getSelection ? window.getSelection() : "") !== "";
    }

    function overlayOpen() {
        return document.querySelector(".overlay:not(.hidden)") !== null;
    }

    /* The keyboard: Escape closes what is open; the shortcuts listed in the shortcuts panel. */
    function onKey(ev) {
        ev = ev || window.event;
        var key = ev.keyCode, ctrl = ev.ctrlKey || ev.metaKey, target = ev.target || {};
        var inSearch = target.id === "search";
        var typing = !inSearch && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName || "");
        var handled = true;
        if (key === 27) {
            if (MRV.$("menu").className.indexOf("hidden") < 0) hideMenu();
            else if (MRV.$("keysDlg").className.indexOf("hidden") < 0) MRV.$("keysDlg").className = "overlay hidden";
            else if (MRV.$("optionsDlg").className.indexOf("hidden") < 0) MRV.$("optionsDlg").className = "overlay hidden";
            else if (MRV.$("exportDlg").className.indexOf("hidden") < 0) hideExport();
            else if (editing) cancelEditor();
            else if (inSearch && MRV.$("search").value) clearSearch();
            else if (inSearch) MRV.$("search").blur();
            else handled = false;
        } else if (overlayOpen()) {
            handled = false;
        } else if (ctrl && key === 83) {                  /* Ctrl+S */
            if (editing) saveEditor(); else handled = false;
        } else if (ctrl && key === 76) {                  /* Ctrl+L */
            lock();
        } else if (ctrl && key === 70) {                  /* Ctrl+F */
            MRV.$("search").focus();
            MRV.$("search").select();
        } else if (ctrl && key === 78) {                  /* Ctrl+N */
            if (view !== "trash") newRecord(); else handled = false;
        } else if (editing || typing) {
            handled = false;
        } else if (ctrl && key === 67) {                  /* Ctrl+C */
            handled = !textSelected() && copySelected(isSecret, t("#idx_CopiedPassword", "Password copied."));
        } else if (ctrl && key === 66) {                  /* Ctrl+B */
            handled = copySelected(isUserName, t("#idx_CopiedUser", "User name copied."));
        } else if (ctrl && key === 85) {                  /* Ctrl+U */
            var site = selectedField(isWebsite);
            if (site) MRV.win().OpenNewWin(String(site.value)); else handled = false;
        } else if (ctrl) {
            handled = false;
        } else if (key === 38 || key === 40) {            /* Up, Down */
            moveSelection(key === 38 ? -1 : 1);
        } else if (key === 33 || key === 34) {            /* Page Up, Page Down */
            moveSelection(key === 33 ? -pageRows() : pageRows());
        } else if (!inSearch && (key === 36 || key === 35)) { /* Home, End */
            moveSelection(key === 36 ? -Infinity : Infinity);
        } else if (key === 13) {                          /* Enter */
            var rec = findRecord(selectedId);
            if (rec && rec.Deleted !== "1") editRecord(rec.ID); else handled = false;
        } else if (key === 46 && !inSearch) {             /* Delete */
            handled = deleteSelectedAsk();
        } else {
            handled = false;
        }
        if (handled) {
            ev.preventDefault();
            ev.stopPropagation();
        }
        return !handled;
    }
    document.onkeydown = onKey;

    function showShortcuts() {
        MRV.$("keysDlg").className = "overlay";
    }

    var maximised = false;
    function toggleMax() {
        if (maximised) MRV.win().ShowRestoreWin();
        else MRV.win().ShowMaxWin();
        maximised = !maximised;
    }

    /* The tray menu's Homepage entry. */
    window.onHomePage = function () {
        var url = String(op.getDefaultWebPageUrl() || "");
        if (/^https?:\/\//i.test(url)) MRV.win().OpenNewWin(url);
    };

    /* The window locks: nothing of the vault stays in the page (records, labels, the open
     * item with any revealed password, the editor, the password fields of the options). */
    window.onLock = function () {
        records = [];
        byId = {};
        ordered = null;
        query = "";
        labels = [];
        fieldNames = [];
        editing = null;
        selectedId = null;
        hideMenu();
        MRV.$("search").value = "";
        MRV.clear(MRV.$("labelList"));
        MRV.clear(MRV.$("viewFields"));
        MRV.clear(MRV.$("viewLabels"));
        MRV.$("viewTitle").textContent = "";
        MRV.$("viewNote").textContent = "";
        MRV.clear(MRV.$("editFields"));
        MRV.clear(MRV.$("editLabels"));
        MRV.$("editTitle").value = "";
        MRV.$("editNote").value = "";
        MRV.$("pwOld").value = MRV.$("pwNew").value = MRV.$("pwNew2").value = "";
        MRV.$("optionsDlg").className = "overlay hidden";
        drawList();
        showDetail(null);
        status("");
    };

    /* The master password was given again. */
    window.onUnlock = function () { reload(); };

    /* The float window asks the main window back. */
    window.returnFromFloat = function () {
        setTimeout(function () { MRV.win().ReturnMainWin(); reload(); }, 0);
    };

    MRV.translatePage();
    bind();
    setupGenerator();
    var redrawPwStrength = MRV.mountStrength("pwStrength", MRV.$("pwNew"));
    var lastLabel = String(op.getLastOpenLabelID() || "-1");
    reload();
    if (lastLabel !== "-1" && labelName(lastLabel) !== null) selectView("label:" + lastLabel);
    op.onNewVersionChecked.connect(onVersionChecked);
    /* The page object outlives the page: a page loaded later must not get this one's answers. */
    window.addEventListener("unload", function () { op.onNewVersionChecked.disconnect(onVersionChecked); });
    startVersionCheck();

    return {
        reload: reload,
        records: function () { return records; },
        shown: function () { return shown; },
        selected: function () { return selectedId; },
        search: function (text) { MRV.$("search").value = text; applySearch(); return shown.length; },
        searching: function () { return searchTimer !== null; },
        moveSelection: moveSelection,
        addLabel: addLabel,
        renameLabel: renameLabel,
        emptyTrash: emptyTrash,
        labels: function () { return labels; },
        selectView: selectView,
        select: select,
        newRecord: newRecord,
        editRecord: editRecord,
        addEditorField: addEditorField,
        saveEditor: saveEditor,
        cancelEditor: cancelEditor,
        deleteRecord: deleteRecord,
        setStar: setStar,
        setDeleted: setDeleted,
        copyField: copyField,
        copySecret: copySecret,
        generatePassword: generatePassword,
        setGeneratorMode: setGeneratorMode,
        showOptions: showOptions,
        saveOptions: saveOptions,
        testStorage: testStorage,
        changePassword: changePassword,
        importFile: importFile,
        showExport: showExport,
        chooseImage: chooseImage,
        removeImage: removeImage,
        saveImage: saveImage,
        copyImage: copyImage,
        printableText: printableText,
        printRecord: printRecord,
        versionState: function () { return versionState; },
        confirmExport: confirmExport
    };
})();
