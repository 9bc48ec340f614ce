/* The record editor, and the changes that save a record: star, trash, delete, empty the trash. */
MRVPage.editor = (function () {
    var S = MRVPage.state, R = MRVRecords, B = MRVBridge, t = MRVPage.t;
    var findRecord = MRVPage.findRecord, status = MRVPage.status, shownAt = MRVPage.shownAt;
    var defaultFieldNames = ["User name", "Password", "Website", "E-mail", "PIN", "Number"];

    function list() { return MRVPage.list; }
    function showDetail(id) { MRVPage.detail.show(id); }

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

    /* Why a change was not saved: the record is gone (deleted meanwhile, say by morvane-cli)
     * or the write failed. */
    function saveFailure(rec) {
        return rec.ID && !B.recordExists(rec.ID)
            ? t("#idx_RecordGone", "This item no longer exists in the vault; the change was not saved.")
            : t("#idx_SaveFailed", "The change could not be saved.");
    }

    function update(rec) {
        var ok = B.updateRecord(JSON.stringify(recordObject(rec)));
        status(ok ? t("#idx_Saved", "Saved.") : saveFailure(rec));
        return ok;
    }

    function setStar(id, on) {
        var rec = findRecord(id);
        if (!rec) return false;
        var before = rec.Star;
        rec.Star = on ? "1" : "0";
        var ok = update(rec);
        if (!ok) rec.Star = before;
        list().changed(rec);
        return ok;
    }

    function setDeleted(id, deleted) {
        var rec = findRecord(id);
        if (!rec) return false;
        var before = rec.Deleted;
        rec.Deleted = deleted ? "1" : "0";
        var ok = update(rec);
        if (!ok) rec.Deleted = before;
        list().changed(rec);
        return ok;
    }

    /* Moves a record to the trash, or deletes it for good when it is there already. */
    function deleteRecord(id) {
        var rec = findRecord(id);
        if (!rec) return false;
        if (rec.Deleted !== "1") return setDeleted(id, true);
        if (!confirm(t("#idx_ConfirmDelete", "Delete this item for good?"))) return false;
        var ok = B.deleteRecord(rec.ID);
        if (ok) {
            var at = shownAt(rec.ID);
            list().forget([rec]);
            if (rec.ID === S.selectedId) S.selectedId = null;
            list().refresh();
            if (S.selectedId === null) showDetail(null);
            if (S.selectedId === null && at >= 0 && S.shown.length) list().select(S.shown[Math.min(at, S.shown.length - 1)].ID);
        } else {
            status(saveFailure(rec));
        }
        return ok;
    }

    function emptyTrash() {
        var ok = B.emptyTrash();
        if (ok) {
            var gone = [];
            for (var i = 0; i < S.records.length; i++) if (S.records[i].Deleted === "1") gone.push(S.records[i]);
            list().forget(gone);
            if (S.selectedId !== null && !findRecord(S.selectedId)) S.selectedId = null;
            list().refresh();
            if (S.selectedId === null) showDetail(null);
        }
        return ok;
    }

    /* ---- the editor ---- */

    function fieldNameOptions() {
        var names = defaultFieldNames.slice(0);
        for (var i = 0; i < S.fieldNames.length; i++) if (names.indexOf(S.fieldNames[i].name) < 0) names.push(S.fieldNames[i].name);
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
        var secret = R.isSecret({ Type: type, Title: name });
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
        if (type === "8") {
            var code = MRV.el("option", null, t("#idx_TypeTotp", "One-time code"));
            code.value = "8";
            kind.appendChild(code);
        }
        if (type === "6") {
            var imported = MRV.el("option", null, secret ? t("#idx_TypePassword", "Password") : t("#idx_TypeText", "Text"));
            imported.value = "6";
            kind.appendChild(imported);
        }
        kind.value = type;
        var input = MRV.el("input", "efvalue");
        kind.onchange = function () {
            var row = addEditorField(label.value, kind.value, input.value, box);
            box.parentNode.removeChild(box);
            row.focus();
        };
        input.type = secret ? "password" : "text";
        input.value = value || "";
        box.appendChild(label);
        box.appendChild(kind);
        box.appendChild(input);
        var bar = null;
        if (type === "8") {
            var reveal = MRV.el("a", null, t("#idx_Show", "Show"));
            reveal.onclick = function () { input.type = input.type === "password" ? "text" : "password"; };
            box.appendChild(reveal);
        } else if (secret) {
            var redraw = null;
            var gen = MRV.el("a", null, t("#idx_Generate", "Generate"));
            gen.onclick = function () { input.value = MRVPage.generator.generate(); input.type = "text"; redraw(); };
            box.appendChild(gen);
            var show = MRV.el("a", null, t("#idx_Show", "Show"));
            show.onclick = function () { input.type = input.type === "password" ? "text" : "password"; };
            box.appendChild(show);
            bar = MRV.strengthBar();
            redraw = MRV.watchStrength(input, bar);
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
        S.editing = rec;
        MRV.$("detailEmpty").className = "hidden";
        MRV.$("detailView").className = "hidden";
        MRV.$("editView").className = "";
        MRV.$("editError").textContent = "";
        MRV.$("editTitle").value = rec.Title || "";
        MRVPage.totp.hideSetup();
        showEditorIcon();
        MRV.clear(MRV.$("editFields"));
        var fields = rec.Fields ? rec.Fields.Fields : [];
        for (var i = 0; i < fields.length; i++) {
            if (fields[i]) addEditorField(fields[i].Title, fields[i].Type, fields[i].value);
        }
        MRV.$("editNote").value = rec.Fields ? MRVPage.noteText(rec) : "";
        var pick = MRV.$("editLabels");
        MRV.clear(pick);
        var ids = rec.Labels ? R.labelIds(rec) : (S.view.indexOf("label:") === 0 ? [S.view.substring(6)] : []);
        for (var l = 0; l < S.labels.length; l++) {
            var lab = MRV.el("label");
            var box = MRV.el("input");
            box.type = "checkbox";
            box.value = S.labels[l].id;
            box.checked = ids.indexOf(S.labels[l].id) >= 0;
            lab.appendChild(box);
            lab.appendChild(document.createTextNode(" " + S.labels[l].name));
            pick.appendChild(lab);
        }
        fieldNameOptions();
        MRV.$("editBody").scrollTop = 0;
        MRVPage.generator.generate();
        MRV.$("editTitle").focus();
    }

    /* Opens the editor on a new record with a user name and a password field. */
    function newRecord() {
        list().select(null);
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
        if (!S.editing) return null;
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
        var notes = noteText ? [{ Text: B.base64Encode(noteText) }] : [];
        var picked = [];
        var boxes = MRV.$("editLabels").querySelectorAll("input");
        for (var b = 0; b < boxes.length; b++) if (boxes[b].checked) picked.push(boxes[b].value);

        var rec = S.editing;
        rec.Title = title;
        rec.Labels = picked.length ? "," + picked.join(",") + "," : "";
        rec.Fields = { Fields: fields, Note: notes };
        var id = null;
        if (rec.ID) {
            if (update(rec)) id = String(rec.ID);
        } else {
            var newId = B.addRecords(JSON.stringify([recordObject(rec)]));
            if (newId >= 0) {
                id = String(newId);
                status(t("#idx_Saved", "Saved."));
            }
        }
        if (id === null) {
            MRV.$("editError").textContent = saveFailure(rec);
            return null;
        }
        S.editing = null;
        leaveEditor();
        var target = findRecord(id);
        if (target) {
            list().removeOrdered(target);
            target.Title = rec.Title;
            target.Labels = rec.Labels;
            target.Fields = rec.Fields;
            target.Icon = rec.Icon || "";
        } else {
            target = MRV.parseRecords(JSON.stringify([recordObject(rec)]))[0];
            target.ID = id;
            S.records.push(target);
            S.byId[id] = target;
        }
        R.prepare(target);
        list().insertOrdered(target);
        S.selectedId = id;
        list().refresh();
        if (shownAt(S.selectedId) >= 0) list().scrollToIndex(shownAt(S.selectedId));
        showDetail(S.selectedId);
        return id;
    }

    /* Takes the keyboard focus out of the editor as it closes, so the list's keys work again. */
    function leaveEditor() {
        var a = document.activeElement;
        if (a && a.blur && MRV.$("editView").contains(a)) a.blur();
    }

    function cancelEditor() {
        S.editing = null;
        leaveEditor();
        showDetail(S.selectedId);
    }

    /* Adds a field name to the vault's list and picks it for the next field. */
    function addFieldName(name) {
        B.addFieldName(name);
        S.fieldNames = B.allFieldNames();
        fieldNameOptions();
        MRV.$("newFieldName").value = name;
    }

    /* Empties the editor (the window locked). */
    function clear() {
        MRVPage.totp.hideSetup();
        MRV.clear(MRV.$("editFields"));
        MRV.clear(MRV.$("editLabels"));
        MRV.$("editTitle").value = "";
        MRV.$("editNote").value = "";
    }

    /* ---- the record's image ---- */

    function showEditorIcon() {
        if (!S.editing) return;
        var rec = { Title: MRV.$("editTitle").value || S.editing.Title, Icon: S.editing.Icon, IconBGColor: S.editing.IconBGColor };
        list().paintIcon(MRV.$("editIcon"), rec, "icon big");
        MRV.$("removeImageBtn").className = R.recordImage(rec) ? "plain" : "plain hidden";
    }

    /* Asks for an image file and makes it the edited record's icon, scaled down by the program. */
    function pickImage() {
        if (!S.editing) return false;
        var data = B.openImage();
        if (!data) return false;
        var icon = B.makeRecordIcon(data);
        if (!icon) {
            MRV.$("editError").textContent = t("#img_NotImage", "That file is not an image Morvane can read.");
            return false;
        }
        MRV.$("editError").textContent = "";
        S.editing.Icon = icon;
        showEditorIcon();
        return true;
    }

    /* The image button: the first time it explains what the image is for, then asks for the file. */
    function chooseImage() {
        if (!S.editing) return false;
        if (B.firstImageUse()) {
            B.setImageUsed();
            MRV.dialog({ title: t("#img_Choose", "Choose image…"),
                text: t("#img_FirstUse", "The image is shown in place of the letter icon. Morvane keeps it in the vault scaled down to 128 × 128 pixels, so even a large picture takes little room."),
                ok: t("#img_ChooseFile", "Choose a file…") }, pickImage);
            return true;
        }
        return pickImage();
    }

    function removeImage() {
        if (!S.editing) return false;
        S.editing.Icon = "";
        showEditorIcon();
        return true;
    }

    function bind() {
        MRV.$("newBtn").onclick = newRecord;
        MRV.$("emptyTrashBtn").onclick = function () {
            if (confirm(t("#idx_ConfirmEmpty", "Delete every item in the trash for good?"))) emptyTrash();
        };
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
        MRV.$("cancelBtn").onclick = cancelEditor;
    }

    return {
        setStar: setStar,
        setDeleted: setDeleted,
        deleteRecord: deleteRecord,
        emptyTrash: emptyTrash,
        addField: addEditorField,
        newRecord: newRecord,
        edit: editRecord,
        save: saveEditor,
        cancel: cancelEditor,
        clear: clear,
        chooseImage: chooseImage,
        removeImage: removeImage,
        bind: bind
    };
})();
