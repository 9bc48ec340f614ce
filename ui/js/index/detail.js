/* The detail pane of the selected record: its fields with their Show, Open and Copy links, its
 * image, printing, and copying values to the clipboard. */
MRVPage.detail = (function () {
    var S = MRVPage.state, R = MRVRecords, B = MRVBridge, t = MRVPage.t;
    var findRecord = MRVPage.findRecord, labelName = MRVPage.labelName, status = MRVPage.status;
    var MASK = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

    function showDetail(id) {
        var rec = id === null ? null : findRecord(id);
        MRVPage.totp.forget();
        MRV.$("editView").className = "hidden";
        MRV.$("detailEmpty").className = rec ? "hidden" : "muted emptylist";
        MRV.$("detailView").className = rec ? "" : "hidden";
        if (!rec) return;
        var iconBox = MRV.$("viewIcon");
        var icon = MRVPage.list.iconFor(rec, "icon big");
        iconBox.parentNode.replaceChild(icon, iconBox);
        icon.id = "viewIcon";
        MRV.$("viewTitle").textContent = rec.Title;
        MRV.$("viewTitle").title = rec.Title;
        MRV.$("viewImageOps").className = R.recordImage(rec) ? "imageops" : "imageops hidden";
        MRV.$("saveImageBtn").onclick = function () { saveImage(rec.ID); };
        MRV.$("copyImageBtn").onclick = function () { copyImage(rec.ID); };
        MRV.$("printBtn").onclick = function () { printRecord(rec.ID); };
        var star = MRV.$("viewStar");
        star.textContent = rec.Star === "1" ? "\u2605" : "\u2606";
        star.className = rec.Star === "1" ? "star on" : "star";
        star.onclick = function () { MRVPage.editor.setStar(rec.ID, rec.Star !== "1"); };

        var labelBox = MRV.$("viewLabels");
        MRV.clear(labelBox);
        var ids = R.labelIds(rec);
        for (var l = 0; l < ids.length; l++) {
            var name = labelName(ids[l]);
            if (name !== null) labelBox.appendChild(MRV.el("span", null, name));
        }

        var table = MRV.$("viewFields");
        MRV.clear(table);
        var fields = rec.Fields.Fields, code = R.codeIndex(rec);
        for (var i = 0; i < fields.length; i++) table.appendChild(fieldRow(rec, fields[i] || {}, i, i === code));
        if (code >= 0) MRVPage.totp.start();
        var note = MRVPage.noteText(rec);
        MRV.$("viewNoteBox").className = note ? "note" : "note hidden";
        MRV.$("viewNote").textContent = note;
        var trashed = rec.Deleted === "1";
        MRV.$("editBtn").className = trashed ? "hidden" : "";
        MRV.$("restoreBtn").className = trashed ? "plain" : "plain hidden";
        MRV.$("deleteBtn").textContent = trashed ? t("#idx_DeleteForever", "Delete for good") : t("#idx_Delete", "Delete");
        MRV.$("editBtn").onclick = function () { MRVPage.editor.edit(rec.ID); };
        MRV.$("restoreBtn").onclick = function () { MRVPage.editor.setDeleted(rec.ID, false); };
        MRV.$("deleteBtn").onclick = function () {
            if (S.selectedId === rec.ID) deleteSelectedAsk(); else MRVPage.editor.deleteRecord(rec.ID);
        };
    }

    /* One row of the field table: name, value (masked when secret) and the links. The record's
     * one-time code shows as the current code with its countdown instead of its secret. */
    function fieldRow(rec, f, index, isCode) {
        var tr = MRV.el("tr");
        tr.appendChild(MRV.el("td", "fname", f.Title));
        if (isCode) {
            tr.className = "coderow";
            tr.appendChild(MRVPage.totp.codeCell(f));
            var ops = MRV.el("td", "fops");
            var copyCode = MRV.el("a", null, t("#idx_Copy", "Copy"));
            copyCode.onclick = MRVPage.totp.copy;
            ops.appendChild(copyCode);
            tr.appendChild(ops);
            return tr;
        }
        var secret = R.isSecret(f);
        var value = MRV.el("td", "fvalue", secret ? MASK : f.value);
        if (secret) value.setAttribute("data-secret", "1");
        tr.appendChild(value);
        var opsCell = MRV.el("td", "fops");
        if (secret) {
            var reveal = MRV.el("a", null, t("#idx_Show", "Show"));
            reveal.onclick = (function (cell, text, link) {
                return function () {
                    var hidden = link.getAttribute("data-shown") !== "1";
                    cell.textContent = hidden ? text : MASK;
                    link.setAttribute("data-shown", hidden ? "1" : "0");
                    link.textContent = hidden ? t("#idx_Hide", "Hide") : t("#idx_Show", "Show");
                };
            })(value, String(f.value || ""), reveal);
            opsCell.appendChild(reveal);
        }
        if (String(f.Type) === "3" && /^https?:\/\//i.test(String(f.value || ""))) {
            var open = MRV.el("a", null, t("#idx_Open", "Open"));
            open.onclick = (function (url) { return function () { B.openAddress(url); }; })(String(f.value));
            opsCell.appendChild(open);
        }
        var copy = MRV.el("a", null, t("#idx_Copy", "Copy"));
        copy.onclick = (function (rid, at) { return function () { copyField(rid, at); }; })(rec.ID, index);
        opsCell.appendChild(copy);
        tr.appendChild(opsCell);
        return tr;
    }

    /* Empties the pane (the window locked). */
    function clear() {
        MRVPage.totp.forget();
        MRV.clear(MRV.$("viewFields"));
        MRV.clear(MRV.$("viewLabels"));
        MRV.$("viewTitle").textContent = "";
        MRV.$("viewNote").textContent = "";
    }

    /* ---- record images ---- */

    /* Saves the record's image to a file the user chooses (as PNG). */
    function saveImage(id) {
        var image = R.recordImage(findRecord(id));
        if (!image) return false;
        B.saveImage(image);
        return true;
    }

    function copyImage(id) {
        var image = R.recordImage(findRecord(id));
        if (!image) return false;
        B.copyImage(image);
        status(t("#img_Copied", "Image copied to the clipboard."));
        return true;
    }

    /* ---- printing ---- */

    /* The plain text printed for a record; masked fields in clear only with withHidden. */
    function printableText(id, withHidden) {
        var rec = findRecord(id);
        if (!rec) return "";
        var lines = [String(rec.Title || "")];
        var names = [], ids = R.labelIds(rec);
        for (var l = 0; l < ids.length; l++) if (labelName(ids[l]) !== null) names.push(labelName(ids[l]));
        if (names.length) lines.push(t("#idx_Labels", "Labels") + ": " + names.join(", "));
        lines.push("");
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) {
            var f = fields[i];
            if (!f) continue;
            var value = String(f.value || "");
            if (R.isSecret(f) && value && !withHidden) value = t("#prt_Hidden", "(hidden)");
            lines.push(String(f.Title || "") + ": " + value);
        }
        var note = MRVPage.noteText(rec);
        if (note) lines.push("", t("#NoteTitle", "Note") + ":", note);
        return lines.join("\n");
    }

    /* Prints a record through the system's print dialog; hidden values only after a confirmation.
     * Returns whether they were included. */
    function printRecord(id) {
        var rec = findRecord(id);
        if (!rec) return false;
        var withHidden = R.hasHiddenValues(rec) && confirm(t("#prt_ConfirmHidden",
            "Print the hidden fields, such as passwords, in clear text too? Anyone who sees the paper can read them."));
        B.printText(printableText(id, withHidden));
        return withHidden;
    }

    /* ---- the clipboard ---- */

    /* Copies one field's value of a record to the clipboard. A masked field goes there as a
     * secret, which the program takes off the clipboard again after the set delay. */
    function copyField(id, index) {
        var rec = findRecord(id);
        var field = rec && rec.Fields.Fields[index];
        if (!field) return false;
        var text = String(field.value || "");
        if (R.isCode(field)) return MRVPage.totp.copy();
        if (String(field.Type) === "2") copySecret(text);
        else {
            B.copyText(text);
            status(t("#idx_Copied", "Copied to the clipboard."));
        }
        return true;
    }

    /* Puts a secret on the clipboard and says when it is cleared. */
    function copySecret(text) {
        var delay = B.copySecret(text);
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

    /* The first field of the selected record that fits test, or null. */
    function selectedField(test) {
        var rec = findRecord(S.selectedId);
        if (!rec || S.editing) return null;
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) if (fields[i] && fields[i].value && test(fields[i])) return fields[i];
        return null;
    }

    function copySelected(test, what) {
        var f = selectedField(test);
        if (!f) return false;
        B.copyText(String(f.value));
        status(what);
        return true;
    }

    /* Moves the selected record to the trash after the page's confirmation. */
    function deleteSelectedAsk() {
        var rec = findRecord(S.selectedId);
        if (!rec) return false;
        if (rec.Deleted === "1") return MRVPage.editor.deleteRecord(rec.ID);
        MRV.dialog({ text: t("#idx_ConfirmTrash", "Move this item to the trash?"), ok: t("#idx_Delete", "Delete"),
            danger: true }, function () { MRVPage.editor.deleteRecord(rec.ID); });
        return true;
    }

    function bind() {
        /* A password the user copies with the keyboard goes to the clipboard as a secret too: the
         * engine's own copy is replaced by the program's right after it (cancelling the engine's
         * copy would make it write an empty clipboard). */
        document.addEventListener("copy", function () {
            var text = secretSelection();
            if (text) setTimeout(function () { copySecret(text); }, 0);
        }, true);
    }

    return {
        show: showDetail,
        clear: clear,
        saveImage: saveImage,
        copyImage: copyImage,
        printableText: printableText,
        printRecord: printRecord,
        copyField: copyField,
        copySecret: copySecret,
        selectedField: selectedField,
        copySelected: copySelected,
        deleteSelectedAsk: deleteSelectedAsk,
        bind: bind
    };
})();
