/* Files in and out of the vault: backup and restore, import with its report, and the export
 * behind the master password. */
MRVPage.transfer = (function () {
    var B = MRVBridge, t = MRVPage.t, status = MRVPage.status;

    var layoutNames = { keepassxc: "KeePassXC", bitwarden: "Bitwarden", chrome: "Chrome / Chromium / Edge / Brave",
        firefox: "Firefox", "1password": "1Password", lastpass: "LastPass" };

    function backup() {
        var path = B.backup();
        status(path ? t("#idx_BackedUp", "Backup written: ") + path : "");
    }

    function restore() {
        var path = B.chooseVaultFile();
        if (!path) return;
        if (!confirm(t("#idx_ConfirmRestore", "Replace the vault with this file? Its master password is asked next."))) return;
        var result = B.restoreVault(path);
        if (result !== 0) {
            status(t("#newdata_NotVault", "That file is not a Morvane vault."));
            return;
        }
        B.hideWindow();
        setTimeout(function () { B.returnToMain(); MRVPage.list.reload(); }, 0);
    }

    /* A damaged vault is said once per window, with the newest good backup to go back to. */
    var damageTold = false;
    function tellDamage() {
        if (damageTold || !B.vaultDamaged()) return;
        damageTold = true;
        var copy = B.goodBackup();
        if (!copy) {
            alert(t("#idx_DamagedNoCopy", "The vault file is damaged: some records cannot be read. There is no good copy in the backup folder; do not sync or export until the vault is replaced."));
            return;
        }
        if (!confirm(t("#idx_Damaged", "The vault file is damaged: some records cannot be read. Restore the newest good copy (%1)? Its master password is asked next.").replace("%1", copy))) return;
        if (B.restoreGoodBackup() !== 0) {
            status(t("#newdata_NotVault", "That file is not a Morvane vault."));
            return;
        }
        damageTold = false;
        B.hideWindow();
        setTimeout(function () { B.returnToMain(); MRVPage.list.reload(); }, 0);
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

    /* Imports a file the user chooses and reports the counts. Returns the result object. */
    function importFile() {
        var path = B.chooseImportFile(t("#idx_Import", "Import data"),
            t("#idx_ImportFilter", "Morvane export (*.mrve);;CSV (*.csv)"));
        if (!path) return null;
        var type = /\.mrve$/i.test(path) ? "MRVE" : "CSV";
        var result;
        try { result = JSON.parse(B.importFile(path, type)); } catch (e) { result = { ok: false, error: "" }; }
        if (result.layout === "generic") result.layout = t("#imp_Generic", "a CSV file with a header row");
        var lines = importReport(result);
        status(result.ok ? t("#idx_Imported", "Imported.") + " " + lines[0] : lines[0]);
        alert(lines.join("\n"));
        MRVPage.list.reload();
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

    function exportOpen() {
        return MRV.$("exportDlg").className.indexOf("hidden") < 0;
    }

    /* Checks the master password and writes the export. Returns whether a file was written. */
    function confirmExport() {
        var pw = MRV.$("expPassword").value;
        if (!pw || !B.checkPassword(pw)) {
            MRV.$("expPassword").value = "";
            MRV.$("expError").textContent = t("#exp_WrongPassword", "The master password is wrong.");
            return false;
        }
        hideExport();
        var ok = B.exportFile();
        if (ok) status(t("#idx_Exported", "Exported."));
        return ok;
    }

    function bind() {
        MRV.$("expCancel").onclick = hideExport;
        MRV.$("expOk").onclick = confirmExport;
        MRV.$("expPassword").onkeydown = function (ev) { if (ev.keyCode === 13) confirmExport(); };
    }

    return {
        backup: backup,
        restore: restore,
        tellDamage: tellDamage,
        importFile: importFile,
        showExport: showExport,
        hideExport: hideExport,
        exportOpen: exportOpen,
        confirmExport: confirmExport,
        bind: bind
    };
})();
