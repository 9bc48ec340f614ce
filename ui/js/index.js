/* The main page: records, labels, search, the record editor and the options. The parts live in
 * js/index/ (bridge.js is the only one that talks to the program); this file starts them and
 * publishes MRVIndex, the page's entry points for the program and its tests. */
var MRVIndex = (function () {
    var P = MRVPage, S = MRVPage.state, B = MRVBridge;
    var list = P.list, detail = P.detail, editor = P.editor, generator = P.generator, labels = P.labels;
    var options = P.options, transfer = P.transfer, frame = P.frame;

    /* The window locks: nothing of the vault stays in the page (records, labels, the open
     * item with any revealed password, the editor, the password fields of the options). */
    function onLock() {
        frame.hideMenu();
        list.clearAll();
        P.totp.setLocked(true);
        detail.clear();
        editor.clear();
        options.clear();
        P.report.clear();
        detail.show(null);
        P.status("");
    }

    B.listen({
        homePage: frame.openHomePage,
        lock: onLock,
        /* The master password was given again. */
        unlock: function () { P.totp.setLocked(false); list.reload(); },
        /* The float window asks the main window back. */
        returnFromFloat: function () {
            setTimeout(function () { B.returnToMain(); list.reload(); }, 0);
        },
        versionChecked: frame.versionChecked
    });

    MRV.translatePage();
    frame.bind();
    list.bind();
    detail.bind();
    editor.bind();
    labels.bind();
    options.bind();
    transfer.bind();
    P.keys.bind();
    P.report.bind();
    P.totp.bind();
    generator.setup();
    var lastLabel = B.lastOpenLabel();
    list.reload();
    if (lastLabel !== "-1" && P.labelName(lastLabel) !== null) list.selectView("label:" + lastLabel);
    frame.startVersionCheck();

    return {
        reload: list.reload,
        records: function () { return S.records; },
        shown: function () { return S.shown; },
        selected: function () { return S.selectedId; },
        search: function (text) { MRV.$("search").value = text; list.applySearch(); return S.shown.length; },
        searching: list.searching,
        moveSelection: list.moveSelection,
        addLabel: labels.add,
        renameLabel: labels.rename,
        emptyTrash: editor.emptyTrash,
        labels: function () { return S.labels; },
        selectView: list.selectView,
        select: list.select,
        newRecord: editor.newRecord,
        editRecord: editor.edit,
        addEditorField: editor.addField,
        saveEditor: editor.save,
        cancelEditor: editor.cancel,
        deleteRecord: editor.deleteRecord,
        setStar: editor.setStar,
        setDeleted: editor.setDeleted,
        copyField: detail.copyField,
        copySecret: detail.copySecret,
        copyCode: P.totp.copy,
        codeRunning: P.totp.running,
        setUpCode: P.totp.setupFromText,
        generatePassword: generator.generate,
        setGeneratorMode: generator.setMode,
        showOptions: options.show,
        saveOptions: options.save,
        testStorage: options.testStorage,
        changePassword: options.changePassword,
        importFile: transfer.importFile,
        showExport: transfer.showExport,
        chooseImage: editor.chooseImage,
        removeImage: editor.removeImage,
        saveImage: detail.saveImage,
        copyImage: detail.copyImage,
        printableText: detail.printableText,
        printRecord: detail.printRecord,
        versionState: frame.versionState,
        confirmExport: transfer.confirmExport,
        report: P.report
    };
})();
