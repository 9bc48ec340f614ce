/* Shared helpers of the Morvane pages (ES5: the pages run in QtWebKit).
 * Vault data always reaches the document as text (textContent, value), never as markup. */
var MRV = (function () {
    var translation = null;

    function win() {
        return window.tztexternal;
    }

    /* The page object published under name ("XPageOpera" unless given). */
    function op(name) {
        var w = win();
        return w ? w.GetOperate(name || "XPageOpera") : null;
    }

    function loadTranslation() {
        translation = {};
        var o = op();
        if (!o) return;
        try {
            var data = JSON.parse(String(o.getLanguageData() || "[]"));
            if (data && data.length && typeof data[0] === "object") translation = data[0];
        } catch (e) {
            translation = {};
        }
    }

    /* The text of key in the current language, or def. */
    function tr(key, def) {
        if (translation === null) loadTranslation();
        var entry = translation[key];
        if (entry && entry.length && typeof entry[0] === "object") {
            var names = [];
            for (var k in entry[0]) if (Object.prototype.hasOwnProperty.call(entry[0], k)) names.push(k);
            names.sort();
            if (names.length && typeof entry[0][names[0]] === "string") return entry[0][names[0]];
        }
        return def;
    }

    /* Every element with data-tr gets its translated text; its own text is the default. */
    function translatePage(root) {
        var nodes = (root || document).querySelectorAll("[data-tr]");
        for (var i = 0; i < nodes.length; i++) {
            var n = nodes[i];
            var key = n.getAttribute("data-tr");
            if (n.tagName === "INPUT" || n.tagName === "TEXTAREA") {
                n.placeholder = tr(key, n.placeholder);
            } else {
                n.textContent = tr(key, n.textContent);
            }
        }
        var titles = (root || document).querySelectorAll("[data-tr-title]");
        for (var j = 0; j < titles.length; j++) {
            titles[j].title = tr(titles[j].getAttribute("data-tr-title"), titles[j].title);
        }
        if (!root) translateEditMenu();
    }

    /* Gives the edit context menu of the window the texts of the current language; the numbers
     * are the web engine's actions Cut, Copy, Paste, Select All and delete to the end of the word. */
    function translateEditMenu() {
        var w = win();
        if (!w || !w.SetMenuItemText) return;
        w.SetMenuItemText(12, tr("#menu_Cut", "Cut"));
        w.SetMenuItemText(13, tr("#menu_Copy", "Copy"));
        w.SetMenuItemText(14, tr("#menu_Paste", "Paste"));
        w.SetMenuItemText(52, tr("#menu_SelectAll", "Select All"));
        w.SetMenuItemText(42, tr("#menu_DeleteWord", "Delete to the end of the word"));
    }

    function $(id) {
        return document.getElementById(id);
    }

    /* A new element with optional class and text. */
    function el(tag, cls, text) {
        var e = document.createElement(tag);
        if (cls) e.className = cls;
        if (text !== undefined && text !== null) e.textContent = String(text);
        return e;
    }

    /* Removes the children from the last one: removing the first of many children moves all the others. */
    function clear(node) {
        while (node.lastChild) node.removeChild(node.lastChild);
    }

    /* Lower-case text without accents, for matching and sorting. */
    var hasNormalize = typeof String.prototype.normalize === "function";
    function fold(text) {
        var s = String(text === undefined || text === null ? "" : text).toLowerCase();
        if (hasNormalize && /[^\u0000-\u007f]/.test(s)) // eslint-disable-line no-control-regex
            s = s.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
        return s;
    }

    /* The UTF-8 text of a Base64 text, decoded in the page; null when it is not Base64 of UTF-8. */
    function base64Text(text) {
        try {
            return decodeURIComponent(escape(window.atob(String(text))));
        } catch (e) {
            return null;
        }
    }

    /* A small in-page dialog: options.title, options.text, options.value (shows a text field when
     * given), options.ok and options.cancel (button texts). done(value) runs on OK, with the entered
     * text or true; Cancel and Escape close it without calling done. */
    function dialog(options, done) {
        var overlay = el("div", "overlay dlg");
        var box = el("div", "box small");
        overlay.appendChild(box);
        if (options.title) box.appendChild(el("h3", null, options.title));
        if (options.text) box.appendChild(el("div", "dlgtext", options.text));
        var input = null;
        if (options.value !== undefined && options.value !== null) {
            input = el("input");
            input.type = "text";
            input.value = String(options.value);
            var row = el("div", "form-row");
            row.appendChild(input);
            box.appendChild(row);
        }
        var actions = el("div", "actions");
        var cancel = el("button", "plain", options.cancel || tr("#idx_Cancel", "Cancel"));
        var ok = el("button", options.danger ? "danger" : null, options.ok || tr("#dlg_OK", "OK"));
        cancel.type = ok.type = "button";
        actions.appendChild(cancel);
        actions.appendChild(ok);
        box.appendChild(actions);
        function close() {
            if (overlay.parentNode) overlay.parentNode.removeChild(overlay);
        }
        function accept() {
            var value = input ? input.value.replace(/^\s+|\s+$/g, "") : true;
            if (input && !value) { input.focus(); return; }
            close();
            if (done) done(value);
        }
        cancel.onclick = close;
        ok.onclick = accept;
        overlay.onkeydown = function (ev) {
            if (ev.keyCode === 27) { close(); ev.stopPropagation(); ev.preventDefault(); }
            else if (ev.keyCode === 13) { accept(); ev.stopPropagation(); ev.preventDefault(); }
        };
        overlay.onclick = function (ev) { ev.stopPropagation(); };
        document.body.appendChild(overlay);
        (input || ok).focus();
        if (input) input.select();
        return { close: close, accept: accept, input: input };
    }

    /* Index just past the JSON value that starts at pos (objects and arrays, strings respected);
     * pos itself when no object or array starts there. */
    function scanJsonValue(text, pos) {
        var c = text.charAt(pos);
        if (c !== "{" && c !== "[") return pos;
        var depth = 0, inString = false;
        for (var i = pos; i < text.length; i++) {
            var ch = text.charAt(i);
            if (inString) {
                if (ch === "\\") i++;
                else if (ch === '"') inString = false;
            } else if (ch === '"') {
                inString = true;
            } else if (ch === "{" || ch === "[") {
                depth++;
            } else if (ch === "}" || ch === "]") {
                depth--;
                if (depth === 0) return i + 1;
            }
        }
        return text.length;
    }

    var recordKeys = ["ID", "Title", "Deleted", "Star", "Labels", "IconBGColor", "Icon", "TimeStamp", "ExternSeting"];

    function normaliseFields(fields) {
        if (!fields || typeof fields !== "object" || fields instanceof Array) fields = {};
        if (!(fields.Fields instanceof Array)) fields.Fields = [];
        if (!(fields.Note instanceof Array)) fields.Note = [];
        return fields;
    }

    /* The record list of getAllPasswordData: JSON, or, from a store that leaves its slots
     * unescaped, read by the list's fixed layout. */
    function parseRecords(text) {
        var out = [];
        text = String(text || "");
        try {
            var list = JSON.parse(text);
            if (list instanceof Array) {
                for (var r = 0; r < list.length; r++) {
                    var item = list[r];
                    if (!item || typeof item !== "object") continue;
                    /* The parsed objects are kept (no copies of many records); values become texts. */
                    for (var k = 0; k < recordKeys.length; k++) {
                        var v = item[recordKeys[k]];
                        if (typeof v !== "string") item[recordKeys[k]] = v === undefined || v === null ? "" : String(v);
                    }
                    item.Fields = normaliseFields(item.Fields);
                    out.push(item);
                }
                return out;
            }
        } catch (e) {
            out = [];
        }
        var pos = text.indexOf('{"ID":"');
        while (pos >= 0) {
            var rec = {}, p = pos + 1;
            for (var i = 0; i < recordKeys.length; i++) {
                var open = '"' + recordKeys[i] + '":"';
                if (text.substr(p, open.length) !== open) return out;
                p += open.length;
                var close = i + 1 < recordKeys.length ? '","' + recordKeys[i + 1] + '":"' : '","Fields":';
                var end = text.indexOf(close, p);
                if (end < 0) return out;
                rec[recordKeys[i]] = text.substring(p, end);
                p = end + 2;
            }
            p += '"Fields":'.length;
            var fieldsEnd = scanJsonValue(text, p);
            var fields = null;
            if (fieldsEnd > p) {
                try {
                    fields = JSON.parse(text.substring(p, fieldsEnd));
                } catch (e) {
                    fields = null;
                }
            }
            rec.Fields = normaliseFields(fields);
            out.push(rec);
            pos = text.indexOf('{"ID":"', Math.max(fieldsEnd, p));
        }
        return out;
    }

    /* The label or field-name list [{"id":"name"},\r\n...]: JSON, or read by its layout. */
    function parseIdNames(text) {
        var out = [];
        text = String(text || "");
        try {
            var list = JSON.parse(text);
            if (list instanceof Array) {
                for (var i = 0; i < list.length; i++) {
                    for (var key in list[i]) {
                        if (Object.prototype.hasOwnProperty.call(list[i], key)) out.push({ id: String(key), name: String(list[i][key]) });
                    }
                }
                return out;
            }
        } catch (e) {
            out = [];
        }
        var pos = text.indexOf('{"');
        while (pos >= 0) {
            var idEnd = text.indexOf('":"', pos + 2);
            if (idEnd < 0) break;
            var id = text.substring(pos + 2, idEnd);
            var nameStart = idEnd + 3;
            var nameEnd = text.indexOf('"},\r\n{"', nameStart);
            var next = -1;
            if (nameEnd < 0) {
                nameEnd = text.lastIndexOf('"}]');
                if (nameEnd < nameStart) break;
            } else {
                next = nameEnd + 5;
            }
            out.push({ id: id, name: text.substring(nameStart, nameEnd) });
            pos = next;
        }
        return out;
    }

    /* The single-quoted options text of getOptions as an object of texts. */
    function parseQuoted(text) {
        var out = {};
        var re = /'([A-Za-z0-9_]+)':'((?:[^'\\]|\\.)*)'/g, m;
        while ((m = re.exec(String(text || ""))) !== null) out[m[1]] = m[2].replace(/\\(.)/g, "$1");
        return out;
    }

    /* The language list text of getLngsInfo. */
    function parseLanguages(text) {
        var out = [];
        var re = /\{ 'id':'([^']*)','name':'([^']*)'\}/g, m;
        while ((m = re.exec(String(text || ""))) !== null) out.push({ id: m[1], name: m[2] });
        return out;
    }

    /* Drag the frameless window by an element, except from its controls. */
    function makeDragHandle(node) {
        node.onmousedown = function (ev) {
            ev = ev || window.event;
            var t = ev.target;
            while (t && t !== node) {
                if (/^(INPUT|BUTTON|SELECT|TEXTAREA|A)$/.test(t.tagName)) return;
                t = t.parentNode;
            }
            if (ev.button === 0 && win()) win().MoveWin();
        };
    }

    /* The strength of a password from the program's estimate: {bits, score 0..4, verdict text}. */
    function strengthOf(password) {
        var o = op(), out = { bits: 0, score: 0, verdict: "" };
        if (!o || !password) return out;
        try {
            var r = JSON.parse(String(o.getPasswordStrength(password) || "{}"));
            out.bits = Number(r.bits) || 0;
            out.score = Math.max(0, Math.min(4, parseInt(r.score, 10) || 0));
            out.verdict = verdictText(String(r.verdict || ""));
        } catch (e) {
            out.verdict = "";
        }
        return out;
    }

    function verdictText(key) {
        switch (key) {
        case "#strength_VeryWeak": return tr("#strength_VeryWeak", "Very weak");
        case "#strength_Weak": return tr("#strength_Weak", "Weak");
        case "#strength_Fair": return tr("#strength_Fair", "Fair");
        case "#strength_Good": return tr("#strength_Good", "Good");
        case "#strength_Strong": return tr("#strength_Strong", "Strong");
        }
        return "";
    }

    /* A strength bar: a track of five steps and the verdict beside it. */
    function strengthBar() {
        var bar = el("span", "strength empty");
        var track = el("span", "strength-track");
        track.appendChild(el("span", "strength-fill"));
        bar.appendChild(track);
        bar.appendChild(el("span", "strength-text"));
        return bar;
    }

    /* Shows password's strength in bar; empty password, empty bar. Returns the strength. */
    function showStrength(bar, password) {
        var s = strengthOf(password);
        bar.className = password ? "strength s" + s.score : "strength empty";
        bar.querySelector(".strength-fill").style.width = password ? (20 * (s.score + 1)) + "%" : "0";
        bar.querySelector(".strength-text").textContent = password ? s.verdict : "";
        bar.title = password ? tr("#strength_Bits", "Estimated entropy in bits:") + " " + Math.round(s.bits) : "";
        return s;
    }

    /* Keeps bar up to date with what is typed into input. */
    function watchStrength(input, bar) {
        var update = function () { showStrength(bar, input.value); };
        input.addEventListener("input", update);
        input.addEventListener("change", update);
        update();
        return update;
    }

    /* Puts a strength bar in place of the element placeholderId and keeps it up to date with
     * input; returns the function that redraws it. */
    function mountStrength(placeholderId, input) {
        var old = $(placeholderId), bar = strengthBar();
        bar.id = placeholderId;
        old.parentNode.replaceChild(bar, old);
        return watchStrength(input, bar);
    }

    return {
        mountStrength: mountStrength,
        strengthOf: strengthOf,
        strengthBar: strengthBar,
        showStrength: showStrength,
        watchStrength: watchStrength,
        win: win,
        op: op,
        tr: tr,
        translatePage: translatePage,
        translateEditMenu: translateEditMenu,
        $: $,
        el: el,
        clear: clear,
        fold: fold,
        base64Text: base64Text,
        dialog: dialog,
        parseRecords: parseRecords,
        parseIdNames: parseIdNames,
        parseQuoted: parseQuoted,
        parseLanguages: parseLanguages,
        scanJsonValue: scanJsonValue,
        makeDragHandle: makeDragHandle
    };
})();
