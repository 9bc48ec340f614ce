/* What the main page works out from records without the document or the program: field kinds,
 * search matching, sort keys, the window of list rows on screen and the text of counts. Every
 * function here depends only on its arguments (and MRV.fold), so the unit tests run them under node. */
var MRVRecords = (function () {
    /* Field kinds: 1 text, 2 password, 3 web address, 4 e-mail, 5 number, 7 PIN, 8 one-time code
     * (an otpauth URI holding the code's secret). Fields of other kinds (6 from the CSV import) are
     * secret when their name says so. */
    var secretName = /pass|pwd|kennwort|pin|secret|geheim|totp|otpauth|^\s*otp\s*$|\u5bc6\u7801|\u53e3\u4ee4/i;
    function isSecret(f) {
        var type = String(f.Type);
        if (type === "2" || type === "7" || type === "8") return true;
        if (type === "1" || type === "3" || type === "4" || type === "5") return false;
        return secretName.test(String(f.Title || ""));
    }

    /* The names other managers and older imports give a one-time code's field. */
    var codeName = /^\s*(totp|otp|otpauth|one[\s-]?time[\s-]?code|login[_\s]?totp)\s*$/i;

    /* Whether a field holds a one-time code: the code kind, or a field named so (an imported
     * "TOTP" column holding a URI or a bare secret). */
    function isCode(f) {
        if (!f) return false;
        var type = String(f.Type);
        return type === "8" || (type !== "1" && type !== "3" && type !== "4" && type !== "5" &&
            codeName.test(String(f.Title || "")) && String(f.value || "") !== "");
    }

    /* The index of the record's one-time-code field: the first of the code kind, else the first
     * field named so; -1 when it has none. */
    function codeIndex(rec) {
        var fields = rec.Fields.Fields, named = -1;
        for (var i = 0; i < fields.length; i++) {
            if (fields[i] && String(fields[i].Type) === "8") return i;
            if (named < 0 && isCode(fields[i])) named = i;
        }
        return named;
    }

    function isUserName(f) {
        var type = String(f.Type);
        return (type === "1" || type === "4" || type === "6") && !isSecret(f) && !/^https?:/i.test(String(f.value));
    }

    function isWebsite(f) {
        return /^https?:\/\//i.test(String(f.value)) && (String(f.Type) === "3" || String(f.Type) === "6");
    }

    /* The label ids of a record (its Labels text is ",id,id,"). */
    function labelIds(rec) {
        var parts = String(rec.Labels || "").split(","), out = [];
        for (var i = 0; i < parts.length; i++) if (parts[i]) out.push(parts[i]);
        return out;
    }

    /* The note of a record as one text. Notes are Base64 of UTF-8; decode(text) reads one the page
     * cannot. */
    function noteText(rec, decode) {
        var notes = rec.Fields.Note, out = [];
        for (var i = 0; i < notes.length; i++) {
            if (!notes[i] || !notes[i].Text) continue;
            var text = MRV.base64Text(notes[i].Text);
            out.push(text !== null ? text : decode(notes[i].Text));
        }
        return out.join("\n");
    }

    /* Sort key and search text of a record; the search text is made when first needed. */
    function prepare(rec) {
        rec._key = MRV.fold(rec.Title);
        rec._text = null;
        rec._ver = (rec._ver || 0) + 1;
    }

    /* The folded text a search looks in: the title, the visible field values and the note. */
    function searchText(rec, decode) {
        if (rec._text === null || rec._text === undefined) {
            var parts = [rec.Title], fields = rec.Fields.Fields;
            for (var i = 0; i < fields.length; i++) {
                if (fields[i] && !isSecret(fields[i]) && fields[i].value) parts.push(String(fields[i].value));
            }
            var note = noteText(rec, decode);
            if (note) parts.push(note);
            rec._text = MRV.fold(parts.join("\n"));
        }
        return rec._text;
    }

    /* By sort key (the folded title), then by id. */
    function compareRecords(a, b) {
        return a._key < b._key ? -1 : a._key > b._key ? 1 : Number(a.ID) - Number(b.ID);
    }

    /* Inserts rec into the sorted array at its place. */
    function insertSorted(sorted, rec) {
        var lo = 0, hi = sorted.length;
        while (lo < hi) {
            var mid = (lo + hi) >> 1;
            if (compareRecords(sorted[mid], rec) < 0) lo = mid + 1; else hi = mid;
        }
        sorted.splice(lo, 0, rec);
    }

    /* Whether rec belongs in view: "all", "star", "trash" or "label:<id>". */
    function inView(rec, view) {
        var deleted = rec.Deleted === "1";
        if (view === "trash") return deleted;
        if (deleted) return false;
        if (view === "star") return rec.Star === "1";
        if (view.indexOf("label:") === 0) return ("," + rec.Labels + ",").indexOf("," + view.substring(6) + ",") >= 0;
        return true;
    }

    /* Ids of the labels whose name matches the folded query, as ",id," texts. */
    function matchingLabels(labels, query) {
        var out = [];
        for (var i = 0; i < labels.length; i++) {
            if (MRV.fold(labels[i].name).indexOf(query) >= 0) out.push("," + labels[i].id + ",");
        }
        return out;
    }

    /* Whether rec matches the folded query in its text or through one of the labelHits. */
    function matches(rec, query, labelHits, decode) {
        if (!query) return true;
        if (searchText(rec, decode).indexOf(query) >= 0) return true;
        if (labelHits.length && rec.Labels) {
            var own = "," + rec.Labels + ",";
            for (var i = 0; i < labelHits.length; i++) if (own.indexOf(labelHits[i]) >= 0) return true;
        }
        return false;
    }

    /* A record's image: its Icon when that is a Base64 image data address, else empty text. */
    var imageAddress = /^data:image\/(png|jpeg|gif|bmp);base64,[A-Za-z0-9+/]+=*$/;
    var MAX_IMAGE_TEXT = 4 * 1024 * 1024;
    function recordImage(rec) {
        var icon = String(rec && rec.Icon || "");
        return icon.length <= MAX_IMAGE_TEXT && imageAddress.test(icon) ? icon : "";
    }

    /* The line under a record's title: its first visible field value. */
    function subtitle(rec) {
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) {
            if (fields[i] && !isSecret(fields[i]) && fields[i].value) return String(fields[i].value);
        }
        return "";
    }

    function hasHiddenValues(rec) {
        var fields = rec.Fields.Fields;
        for (var i = 0; i < fields.length; i++) if (fields[i] && isSecret(fields[i]) && fields[i].value) return true;
        return false;
    }

    /* ---- the window of rows: a list of count rows of rowHeight pixels seen through height pixels ---- */

    /* The largest scroll position. */
    function maxScroll(count, height, rowHeight) {
        return Math.max(0, count * rowHeight - height);
    }

    /* The rows to draw at scrollTop, with two spare rows on either side: {first, last} (last excluded). */
    function rowRange(scrollTop, height, count, rowHeight) {
        var first = Math.max(0, Math.floor(scrollTop / rowHeight) - 2);
        var last = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + 2);
        return { first: first, last: Math.max(first, last) };
    }

    /* The scroll position that shows row index whole, moving as little as possible. */
    function scrollToShow(index, scrollTop, height, rowHeight) {
        var top = index * rowHeight;
        if (top < scrollTop) return top;
        if (top + rowHeight > scrollTop + height) return top + rowHeight - height;
        return scrollTop;
    }

    /* Rows one Page Up/Down moves: a screen less one row, at least one. */
    function pageRows(height, rowHeight) {
        return Math.max(1, Math.floor(height / rowHeight) - 1);
    }

    /* The row the selection moves to from at (-1: none) by delta (+-Infinity: an end) in count rows. */
    function moveTarget(at, delta, count) {
        if (at < 0) at = delta > 0 ? -1 : count;
        return Math.max(0, Math.min(count - 1, delta === Infinity ? count - 1 : delta === -Infinity ? 0 : at + delta));
    }

    /* The count beside the list title: the number, or the found text ("%1 found") while searching. */
    function countText(count, searching, foundText) {
        return searching ? foundText.replace("%1", count) : String(count);
    }

    return {
        isSecret: isSecret,
        isCode: isCode,
        codeIndex: codeIndex,
        isUserName: isUserName,
        isWebsite: isWebsite,
        labelIds: labelIds,
        noteText: noteText,
        prepare: prepare,
        searchText: searchText,
        compareRecords: compareRecords,
        insertSorted: insertSorted,
        inView: inView,
        matchingLabels: matchingLabels,
        matches: matches,
        recordImage: recordImage,
        subtitle: subtitle,
        hasHiddenValues: hasHiddenValues,
        maxScroll: maxScroll,
        rowRange: rowRange,
        scrollToShow: scrollToShow,
        pageRows: pageRows,
        moveTarget: moveTarget,
        countText: countText
    };
})();
