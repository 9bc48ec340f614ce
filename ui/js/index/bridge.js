/* The main page's one way to the program: every call of the page operation objects and of the
 * window object goes through here, and the program's window.* callbacks arrive here and are handed
 * to the handlers the page registers with listen(). The rest of the page never sees those objects. */
var MRVBridge = (function () {
    var op = MRV.op();

    function win() { return MRV.win(); }

    /* ---- vault data ---- */

    function allRecords() { return MRV.parseRecords(op.getAllPasswordData()); }
    function allLabels() { return MRV.parseIdNames(op.getAllLabelsData()); }
    function allFieldNames() { return MRV.parseIdNames(op.getAllFields()); }
    function addRecords(json) { return op.addPasswordData(json); }
    function updateRecord(json) { return op.updatePasswordData(json); }
    function deleteRecord(id) { return op.deletePasswordData(String(id)); }
    function secretFieldRule() { return String(op.getSecretFieldRule() || ""); }
    function recordExists(id) { return MRV.parseRecords(op.getPasswordData(String(id))).length > 0; }
    function emptyTrash() { return op.emptyTrash(); }
    function addLabel(name) { return op.addNewLabel(name); }
    function renameLabel(id, name) { return op.renameLabel(String(id), name); }
    function deleteLabel(id) { return op.deleteLabel(String(id)); }
    function addFieldName(name) { return op.addFieldData(name); }
    function lastOpenLabel() { return String(op.getLastOpenLabelID() || "-1"); }
    function setLastOpenLabel(id) { op.setLastOpenLabelID(id); }
    function base64Encode(text) { return String(op.Base64Encode(text)); }
    function base64Decode(text) { return String(op.Base64Decode(String(text))); }

    /* ---- clipboard, images, printing ---- */

    function copyText(text) { op.CopyTextToClipbord(text); }
    /* Returns the seconds until the program clears the clipboard (0: it does not). */
    function copySecret(text) { return Number(op.CopySecretToClipbord(String(text))); }
    function copyImage(image) { op.CopyImageToClipbord(image); }
    function saveImage(image) { op.SaveImage(image); }
    function openImage() { return String(op.OpenImage() || ""); }
    function makeRecordIcon(data) { return String(op.MakeRecordIcon(data) || ""); }
    function firstImageUse() { return op.getIsFirstUseAddImage(); }
    function setImageUsed() { op.setIsFirstUseAddImage(); }
    function printText(text) { op.PrintText(text); }

    /* ---- one-time codes (JSON answers: ok, and code/grouped/left/period, or uri, or error) ---- */

    function totpCode(value) { return String(op.totpCode(String(value)) || "{}"); }
    function totpSetup(text, algorithm, digits, period, issuer, account) {
        return String(op.totpSetup(String(text), String(algorithm), String(digits), String(period), String(issuer),
            String(account)) || "{}");
    }
    function totpFromImageFile() { return String(op.totpFromImageFile() || "{}"); }
    function totpFromClipboard() { return String(op.totpFromClipboard() || "{}"); }

    /* ---- generator ---- */

    function generatorInfo() { return String(op.getGeneratorInfo() || "{}"); }
    function randomPassword(len, upper, lower, special, digits) {
        return String(op.getRandPassword(len, upper, lower, special, digits));
    }
    function randomPassphrase(words, separator, capital, digit) {
        return String(op.getRandPassphrase(words, separator, capital, digit));
    }

    /* ---- options, storage, account ---- */

    function options() { return MRV.parseQuoted(op.getOptions()); }
    function setOptions(json) { op.setOptions(json); }
    function languages() { return MRV.parseLanguages(op.getLngsInfo()); }
    function appVersion() { return String(op.getAppVersion() || ""); }
    function webAddress() { return String(op.getDefaultWebPageUrl() || ""); }
    function storageSettings() { return String(op.getStorageSettings() || "{}"); }
    function setStorageSettings(json) { return op.setStorageSettings(json); }
    function testStorage() { return String(op.testStorageConnection() || "{}"); }
    function createBucket() { return op.createStorageBucket(); }
    function browserIntegration() { return String(op.getBrowserIntegration() || "{}"); }
    function removeBrowserClient(name) { return op.removeBrowserClient(String(name)); }
    function installBrowserManifest(key, replaceOther) { return op.installBrowserManifest(String(key), !!replaceOther); }
    function removeBrowserManifest(key) { return op.removeBrowserManifest(String(key)); }
    function keyringInfo() { return String(op.getKeyringInfo() || "{}"); }
    function setKeyringOptions(json) { return op.setKeyringOptions(json); }
    function forgetKeyringClient(path) { return op.forgetKeyringClient(String(path)); }
    function lastEmail() { return String(op.getLastLoginEmail() || ""); }
    function checkPassword(password) { return op.checkPassword(lastEmail(), password); }
    function changePassword(oldPassword, newPassword) { return op.resetPassword(lastEmail(), oldPassword, newPassword); }

    /* ---- files ---- */

    function backup() { return String(op.BackupMRVDFile() || ""); }
    function chooseVaultFile() { return String(op.openExistMRVData() || ""); }
    function restoreVault(path) { return op.recoverMRVData(path); }
    function vaultDamaged() { return !!(op.vaultIsDamaged && op.vaultIsDamaged()); }
    function goodBackup() { return String(op.newestGoodBackup() || ""); }
    function restoreGoodBackup() { return op.restoreNewestGoodBackup(); }
    function chooseImportFile(title, filter) { return String(win().getOpenFileName(title, "", filter) || ""); }
    function importFile(path, type) { return String(op.importFile(path, type)); }
    function exportFile() { return win().ExportToFile(); }

    /* ---- the health report ---- */

    function startHealthReport(withBreaches) { return op.startHealthReport(!!withBreaches); }
    function breachSettings() {
        try { return JSON.parse(String(op.getBreachCheckSettings() || "{}")) || {}; } catch (e) { return {}; }
    }
    function setBreachSettings(json) { return op.setBreachCheckSettings(json); }
    function setHealthAccepted(id, accepted) { return op.setHealthAccepted(String(id), !!accepted); }
    /* progress(done, total) while a report is built, done(text) with the report's JSON text. */
    function listenHealthReport(progress, done) {
        var onProgress = function (d, n) { progress(d, n); };
        var onDone = function (text) { done(text); };
        op.onHealthReportProgress.connect(onProgress);
        op.onHealthReportDone.connect(onDone);
        window.addEventListener("unload", function () {
            op.onHealthReportProgress.disconnect(onProgress);
            op.onHealthReportDone.disconnect(onDone);
        });
    }

    /* ---- versions ---- */

    function checkNewVersion() { return op.checkNewVersion(); }
    function lastNews() { return String(op.getLastNews() || ""); }
    function setLastNews(news) { op.setLastNews(news); }

    /* ---- the window ---- */

    function openAddress(url) { win().OpenNewWin(url); }
    function hideWindow() { win().HideWin(); }
    function minimise() { win().MainMiniSizeWin(); }
    function toFloat() { win().MiniszieToFloatWin(); }
    function maximise(on) { if (on) win().ShowMaxWin(); else win().ShowRestoreWin(); }
    function lockWindow() { win().LockWin(); }
    function returnToMain() { win().ReturnMainWin(); }
    function quit() { win().quitApp(); }
    function showSyncDialog() { MRV.op("MRVSyncAdapter").ShowSyncDialog(); }

    /* ---- the program's callbacks ---- */

    /* handlers: homePage, lock, unlock, returnFromFloat (the window.* entry points the program
     * calls) and versionChecked(text) (the answer of checkNewVersion). */
    function listen(handlers) {
        window.onHomePage = function () { handlers.homePage(); };
        window.onLock = function () { handlers.lock(); };
        window.onUnlock = function () { handlers.unlock(); };
        window.returnFromFloat = function () { handlers.returnFromFloat(); };
        var versionChecked = function (text) { handlers.versionChecked(text); };
        op.onNewVersionChecked.connect(versionChecked);
        /* The page object outlives the page: a page loaded later must not get this one's answers. */
        window.addEventListener("unload", function () { op.onNewVersionChecked.disconnect(versionChecked); });
    }

    return {
        allRecords: allRecords,
        allLabels: allLabels,
        allFieldNames: allFieldNames,
        addRecords: addRecords,
        updateRecord: updateRecord,
        deleteRecord: deleteRecord,
        recordExists: recordExists,
        secretFieldRule: secretFieldRule,
        emptyTrash: emptyTrash,
        addLabel: addLabel,
        renameLabel: renameLabel,
        deleteLabel: deleteLabel,
        addFieldName: addFieldName,
        lastOpenLabel: lastOpenLabel,
        setLastOpenLabel: setLastOpenLabel,
        base64Encode: base64Encode,
        base64Decode: base64Decode,
        copyText: copyText,
        copySecret: copySecret,
        totpCode: totpCode,
        totpSetup: totpSetup,
        totpFromImageFile: totpFromImageFile,
        totpFromClipboard: totpFromClipboard,
        copyImage: copyImage,
        saveImage: saveImage,
        openImage: openImage,
        makeRecordIcon: makeRecordIcon,
        firstImageUse: firstImageUse,
        setImageUsed: setImageUsed,
        printText: printText,
        generatorInfo: generatorInfo,
        randomPassword: randomPassword,
        randomPassphrase: randomPassphrase,
        options: options,
        setOptions: setOptions,
        languages: languages,
        appVersion: appVersion,
        webAddress: webAddress,
        storageSettings: storageSettings,
        setStorageSettings: setStorageSettings,
        testStorage: testStorage,
        createBucket: createBucket,
        browserIntegration: browserIntegration,
        removeBrowserClient: removeBrowserClient,
        installBrowserManifest: installBrowserManifest,
        removeBrowserManifest: removeBrowserManifest,
        keyringInfo: keyringInfo,
        setKeyringOptions: setKeyringOptions,
        forgetKeyringClient: forgetKeyringClient,
        checkPassword: checkPassword,
        changePassword: changePassword,
        backup: backup,
        chooseVaultFile: chooseVaultFile,
        restoreVault: restoreVault,
        vaultDamaged: vaultDamaged,
        goodBackup: goodBackup,
        restoreGoodBackup: restoreGoodBackup,
        chooseImportFile: chooseImportFile,
        importFile: importFile,
        exportFile: exportFile,
        startHealthReport: startHealthReport,
        breachSettings: breachSettings,
        setBreachSettings: setBreachSettings,
        setHealthAccepted: setHealthAccepted,
        listenHealthReport: listenHealthReport,
        checkNewVersion: checkNewVersion,
        lastNews: lastNews,
        setLastNews: setLastNews,
        openAddress: openAddress,
        hideWindow: hideWindow,
        minimise: minimise,
        toFloat: toFloat,
        maximise: maximise,
        lockWindow: lockWindow,
        returnToMain: returnToMain,
        quit: quit,
        showSyncDialog: showSyncDialog,
        listen: listen
    };
})();
