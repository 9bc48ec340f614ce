/* Adding, renaming and deleting labels. */
MRVPage.labels = (function () {
    var S = MRVPage.state, B = MRVBridge, t = MRVPage.t, labelName = MRVPage.labelName;

    /* Reads the labels again after a change to them; the records stay as they are. */
    function reloadLabels() {
        S.labels = B.allLabels();
        if (S.view.indexOf("label:") === 0 && labelName(S.view.substring(6)) === null) S.view = "all";
        MRVPage.list.drawLabels();
        MRVPage.list.refresh();
        if (!S.editing) MRVPage.detail.show(S.selectedId);
    }

    function addLabel(name) {
        var id = B.addLabel(name);
        reloadLabels();
        return id;
    }

    function renameLabel(id, name) {
        var ok = B.renameLabel(id, name);
        reloadLabels();
        return ok;
    }

    function addAsk() {
        return MRV.dialog({ title: t("#idx_AddLabel", "Add label"), text: t("#idx_LabelName", "Name of the new label:"),
            value: "" }, addLabel);
    }

    function renameAsk(id) {
        return MRV.dialog({ title: t("#idx_Rename", "Rename"), text: t("#idx_LabelRename", "New name of the label:"),
            value: labelName(id) || "" }, function (name) { renameLabel(id, name); });
    }

    function deleteAsk(id) {
        if (!confirm(t("#idx_LabelDelete", "Delete this label? Its items stay."))) return false;
        var ok = B.deleteLabel(id);
        if (S.view === "label:" + id) S.view = "all";
        reloadLabels();
        return ok;
    }

    function bind() {
        MRV.$("addLabelBtn").onclick = addAsk;
    }

    return {
        add: addLabel,
        rename: renameLabel,
        renameAsk: renameAsk,
        deleteAsk: deleteAsk,
        bind: bind
    };
})();
