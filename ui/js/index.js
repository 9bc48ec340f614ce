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

    function status(text) { MRV.$("status").textContent = text || ""; }

    function decodeNote(rec) {
        var notes = rec.Fields.Note, out = [];
        for (var i = 0; i < notes.length; i++) {
            if (notes[i] && notes[i].Text) out.push(String(op.Base64Decode(String(notes[i].Text))));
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

    function findRecord(id) {
        for (var i = 0; i < records.length; i++) if (records[i].ID === String(id)) return records[i];
        return null;
    }

    /* Reads records, labels and field names from the vault and redraws. */
    function reload() {
        records = MRV.parseRecords(op.getAllPasswordData());
        labels = MRV.parseIdNames(op.getAllLabelsData());
        fieldNames = MRV.parseIdNames(op.getAllFields());
        drawLabels();
        drawList();
        if (selectedId !== null && !findRecord(selectedId)) selectedId = null;
        if (!editing) showDetail(selectedId);
        return records.length;
    }

    function inView(rec) {
        var deleted = rec.Deleted === "1";
        if (view === "trash") return deleted;
        if (deleted) return false;
        if (view === "star") return rec.Star === "1";
        if (view.indexOf("label:") === 0) return labelIds(rec).indexOf(view.substring(6)) >= 0;
        return true;
    }

    function matches(rec, query) {
        if (!query) return true;
        if (String(rec.Title).toLowerCase().indexOf(query) >= 0) return true;
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) {
            if (!fields[i] || String(fields[i].Type) === "2") continue;
            if (String(fields[i].value || "").toLowerCase().indexOf(query) >= 0) return true;
        }
        return false;
    }

    function iconFor(rec, cls) {
        var icon = MRV.el("span", cls || "icon", String(rec.Title || "?").charAt(0).toUpperCase());
        if (/^#[0-9A-Fa-f]{3,8}$/.test(rec.IconBGColor)) icon.style.backgroundColor = rec.IconBGColor;
        return icon;
    }

    function subtitle(rec) {
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) {
            if (fields[i] && String(fields[i].Type) !== "2" && fields[i].value) return String(fields[i].value);
        }
        return "";
    }

    function drawList() {
        var list = MRV.$("recordList");
        MRV.clear(list);
        var query = MRV.$("search").value.toLowerCase().replace(/^\s+|\s+$/g, "");
        var shown = 0;
        var sorted = records.slice(0);
        sorted.sort(function (a, b) {
            var x = String(a.Title).toLowerCase(), y = String(b.Title).toLowerCase();
            return x < y ? -1 : x > y ? 1 : Number(a.ID) - Number(b.ID);
        });
        for (var i = 0; i < sorted.length; i++) {
            var rec = sorted[i];
            if (!inView(rec) || !matches(rec, query)) continue;
            var li = MRV.el("li");
            li.setAttribute("data-id", rec.ID);
            if (rec.ID === selectedId) li.className = "active";
            li.appendChild(iconFor(rec));
            if (rec.Star === "1") li.appendChild(MRV.el("span", "rstar", "\u2605"));
            li.appendChild(MRV.el("div", "rtitle", rec.Title));
            li.appendChild(MRV.el("div", "rsub", subtitle(rec)));
            li.onclick = (function (id) { return function () { select(id); }; })(rec.ID);
            list.appendChild(li);
            shown++;
        }
        MRV.$("emptyList").className = shown ? "hidden" : "muted emptylist";
        var title = view === "trash" ? t("#idx_Trash", "Trash") : view === "star" ? t("#idx_Starred", "Starred")
            : view.indexOf("label:") === 0 ? (labelName(view.substring(6)) || "") : t("#idx_All", "All items");
        MRV.$("listTitle").textContent = title;
        MRV.$("newBtn").className = view === "trash" ? "hidden" : "";
        MRV.$("emptyTrashBtn").className = view === "trash" ? "danger" : "danger hidden";
        var navs = document.querySelectorAll(".nav li");
        for (var n = 0; n < navs.length; n++) {
            navs[n].className = navs[n].getAttribute("data-view") === view ? "active" : "";
        }
    }

    function drawLabels() {
        var list = MRV.$("labelList");
        MRV.clear(list);
        for (var i = 0; i < labels.length; i++) {
            var li = MRV.el("li");
            li.setAttribute("data-view", "label:" + labels[i].id);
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
            li.appendChild(document.createTextNode(labels[i].name));
            list.appendChild(li);
        }
        bindNav();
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
        drawList();
        showDetail(null);
    }

    function select(id) {
        selectedId = String(id);
        editing = null;
        drawList();
        showDetail(selectedId);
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
            var secret = String(f.Type) === "2";
            var value = MRV.el("td", "fvalue", secret ? "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022" : f.value);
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
        MRV.$("deleteBtn").onclick = function () { deleteRecord(rec.ID); };
    }

    /* Copies one field's value of a record to the clipboard. */
    function copyField(id, index) {
        var rec = findRecord(id);
        if (!rec || !rec.Fields.Fields[index]) return false;
        op.CopyTextToClipbord(String(rec.Fields.Fields[index].value || ""));
        status(t("#idx_Copied", "Copied to the clipboard."));
        return true;
    }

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

    function setStar(id, on) {
        var rec = findRecord(id);
        if (!rec) return false;
        rec.Star = on ? "1" : "0";
        var ok = update(rec);
        reload();
        return ok;
    }

    function setDeleted(id, deleted) {
        var rec = findRecord(id);
        if (!rec) return false;
        rec.Deleted = deleted ? "1" : "0";
        var ok = update(rec);
        reload();
        return ok;
    }

    /* Moves a record to the trash, or deletes it for good when it is there already. */
    function deleteRecord(id) {
        var rec = findRecord(id);
        if (!rec) return false;
        if (rec.Deleted !== "1") return setDeleted(id, true);
        if (!confirm(t("#idx_ConfirmDelete", "Delete this item for good?"))) return false;
        var ok = op.deletePasswordData(String(rec.ID));
        selectedId = null;
        reload();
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

    /* Adds one field row to the editor. */
    function addEditorField(name, type, value) {
        var box = MRV.el("div", "editfield");
        box.setAttribute("data-type", String(type || "1"));
        var label = MRV.el("input", "efname");
        label.type = "text";
        label.value = name || "";
        var input = MRV.el("input", "efvalue");
        input.type = String(type) === "2" ? "password" : "text";
        input.value = value || "";
        box.appendChild(label);
        box.appendChild(input);
        if (String(type) === "2") {
            var gen = MRV.el("a", null, t("#idx_Generate", "Generate"));
            gen.onclick = function () { input.value = generatePassword(); input.type = "text"; };
            box.appendChild(gen);
            var show = MRV.el("a", null, t("#idx_Show", "Show"));
            show.onclick = function () { input.type = input.type === "password" ? "text" : "password"; };
            box.appendChild(show);
        }
        var remove = MRV.el("a", null, "\u2715");
        remove.onclick = function () { box.parentNode.removeChild(box); };
        box.appendChild(remove);
        MRV.$("editFields").appendChild(box);
        return input;
    }

    function startEditor(rec) {
        editing = rec;
        MRV.$("detailEmpty").className = "hidden";
        MRV.$("detailView").className = "hidden";
        MRV.$("editView").className = "";
        MRV.$("editError").textContent = "";
        MRV.$("editTitle").value = rec.Title || "";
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
        MRV.$("editTitle").focus();
    }

    /* Opens the editor on a new record with a user name and a password field. */
    function newRecord() {
        selectedId = null;
        drawList();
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
        selectedId = id;
        reload();
        return id;
    }

    function cancelEditor() {
        editing = null;
        showDetail(selectedId);
    }

    function generatePassword() {
        var len = parseInt(MRV.$("genLength").value, 10);
        if (!(len >= 4 && len <= 64)) len = 16;
        var upper = MRV.$("genUpper").checked, lower = MRV.$("genLower").checked;
        var digits = MRV.$("genDigits").checked, special = MRV.$("genSpecial").checked;
        if (!upper && !lower && !digits && !special) lower = true;
        return String(op.getRandPassword(len, upper, lower, special, digits));
    }

    /* ---- labels ---- */

    function addLabelAsk() {
        var name = prompt(t("#idx_LabelName", "Name of the new label:"), "");
        if (!name) return -1;
        var id = op.addNewLabel(name);
        reload();
        return id;
    }

    function renameLabelAsk(id) {
        var name = prompt(t("#idx_LabelRename", "New name of the label:"), labelName(id) || "");
        if (!name) return false;
        var ok = op.renameLabel(String(id), name);
        reload();
        return ok;
    }

    function deleteLabelAsk(id) {
        if (!confirm(t("#idx_LabelDelete", "Delete this label? Its items stay."))) return false;
        var ok = op.deleteLabel(String(id));
        if (view === "label:" + id) view = "all";
        reload();
        return ok;
    }

    /* ---- options ---- */

    var openedOptions = null;

    function showOptions() {
        var o = MRV.parseQuoted(op.getOptions());
        openedOptions = o;
        MRV.$("optStart").checked = o.startwithwindow === "1";
        MRV.$("optHide").checked = o.hideinminisize === "1";
        MRV.$("optCheckVer").checked = o.autochecknewver === "1";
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
        MRV.$("optionsDlg").className = "overlay";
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
            syncdrive: MRV.$("optSync").value
        }));
        MRV.$("optionsDlg").className = "overlay hidden";
    }

    function changePassword() {
        var oldPw = MRV.$("pwOld").value, newPw = MRV.$("pwNew").value, result = MRV.$("pwResult");
        if (newPw.length < 6) { result.textContent = t("#newdata_Short", "The master password needs at least 6 characters."); return -3; }
        if (newPw !== MRV.$("pwNew2").value) { result.textContent = t("#newdata_Mismatch", "The two passwords differ."); return -3; }
        var code = op.resetPassword(String(op.getLastLoginEmail() || ""), oldPw, newPw);
        result.textContent = code === 1 ? t("#opt_PwChanged", "The master password was changed.")
            : code === -1 ? t("#login_Wrong", "The e-mail or the master password is wrong.")
            : t("#opt_PwFailed", "The password could not be changed.");
        MRV.$("pwOld").value = MRV.$("pwNew").value = MRV.$("pwNew2").value = "";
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
        MRV.$("menuLock").onclick = function () {
            hideMenu();
            MRV.win().HideWin();
            setTimeout(function () { MRV.win().ReturnMainWin(); }, 0);
        };
        MRV.$("menuQuit").onclick = function () { hideMenu(); MRV.win().quitApp(); };
        MRV.$("search").onkeyup = drawList;
        MRV.$("search").onsearch = drawList;
        MRV.$("newBtn").onclick = newRecord;
        MRV.$("emptyTrashBtn").onclick = function () {
            if (confirm(t("#idx_ConfirmEmpty", "Delete every item in the trash for good?"))) {
                op.emptyTrash();
                selectedId = null;
                reload();
            }
        };
        MRV.$("addLabelBtn").onclick = addLabelAsk;
        MRV.$("addFieldBtn").onclick = function () {
            addEditorField(MRV.$("newFieldName").value, MRV.$("newFieldType").value, "").focus();
        };
        MRV.$("newFieldNameBtn").onclick = function () {
            var name = prompt(t("#idx_FieldName", "Name of the new field:"), "");
            if (!name) return;
            op.addFieldData(name);
            fieldNames = MRV.parseIdNames(op.getAllFields());
            fieldNameOptions();
            MRV.$("newFieldName").value = name;
        };
        MRV.$("saveBtn").onclick = saveEditor;
        MRV.$("cancelBtn").onclick = cancelEditor;
        MRV.$("optSave").onclick = saveOptions;
        MRV.$("optCancel").onclick = function () { MRV.$("optionsDlg").className = "overlay hidden"; };
        MRV.$("pwBtn").onclick = changePassword;
    }

    /* Escape closes the menu, the options or the editor, in that order. */
    function onKey(ev) {
        ev = ev || window.event;
        if (ev.keyCode !== 27) return;
        if (MRV.$("menu").className.indexOf("hidden") < 0) hideMenu();
        else if (MRV.$("optionsDlg").className.indexOf("hidden") < 0) MRV.$("optionsDlg").className = "overlay hidden";
        else if (MRV.$("exportDlg").className.indexOf("hidden") < 0) hideExport();
        else if (editing) cancelEditor();
    }
    document.onkeydown = onKey;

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

    /* The float window asks the main window back. */
    window.returnFromFloat = function () {
        setTimeout(function () { MRV.win().ReturnMainWin(); reload(); }, 0);
    };

    MRV.translatePage();
    bind();
    var lastLabel = String(op.getLastOpenLabelID() || "-1");
    reload();
    if (lastLabel !== "-1" && labelName(lastLabel) !== null) selectView("label:" + lastLabel);

    return {
        reload: reload,
        records: function () { return records; },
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
        generatePassword: generatePassword,
        showOptions: showOptions,
        saveOptions: saveOptions,
        changePassword: changePassword,
        importFile: importFile,
        showExport: showExport,
        confirmExport: confirmExport
    };
})();
