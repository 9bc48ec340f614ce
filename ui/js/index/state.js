/* The main page's shared state and the few helpers every part of it uses. Each part of the page
 * (list, detail, editor, generator, labels, options, transfer, keys) adds itself to MRVPage. */
var MRVPage = (function () {
    var state = {
        records: [],
        byId: {},               /* record id -> record */
        labels: [],
        fieldNames: [],
        view: "all",            /* "all", "star", "trash" or "label:<id>" */
        selectedId: null,
        editing: null,          /* the record being edited; {} for a new one */
        query: "",              /* the folded search text */
        ordered: null,          /* every record by title, then id; null until needed */
        shown: [],              /* the records of the current list, in order */
        listGen: 0              /* a record is in shown when its _gen is listGen; _pos is its place */
    };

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

    function findRecord(id) {
        return id === null || id === undefined ? null : state.byId[String(id)] || null;
    }

    function labelName(id) {
        for (var i = 0; i < state.labels.length; i++) if (state.labels[i].id === id) return state.labels[i].name;
        return null;
    }

    function noteText(rec) {
        return MRVRecords.noteText(rec, MRVBridge.base64Decode);
    }

    /* The position of a record in the current list, or -1. */
    function shownAt(id) {
        var rec = findRecord(id);
        return rec && rec._gen === state.listGen ? rec._pos : -1;
    }

    return {
        state: state,
        t: t,
        status: status,
        findRecord: findRecord,
        labelName: labelName,
        noteText: noteText,
        shownAt: shownAt
    };
})();
