/* The health report: every record with a weak, reused, old, expired or breached password, or a
 * login without a one-time code, worst first; a row opens its record. The program builds the
 * report on worker threads and reports progress; the page shows it only after 300 ms, so a quick
 * report does not flicker. The breach check runs only once the user agreed to what it sends. */
MRVPage.report = (function () {
    var B = MRVBridge, t = MRVPage.t;
    var running = false;
    var generation = 0;         /* a report that arrives after the panel closed or locked is dropped */
    var progressTimer = null;
    var lastReport = null;
    var PROGRESS_DELAY = 300;

    /* The texts of the findings and of the breach check's errors, by the names the program uses. */
    function findingText(name) {
        switch (name) {
        case "breached": return t("#report_Breached", "Found in data breaches");
        case "reused": return t("#report_Reused", "Reused");
        case "weak": return t("#report_Weak", "Weak");
        case "expired": return t("#report_Expired", "Expired");
        case "old": return t("#report_Old", "Not changed for over a year");
        case "noOneTimeCode": return t("#report_NoOneTimeCode", "No one-time code");
        }
        return name;
    }

    function breachErrorText(key) {
        switch (key) {
        case "#report_breach_BadEndpoint": return t("#report_breach_BadEndpoint", "The breach check's address is not an http or https address.");
        case "#report_breach_NoAnswer": return t("#report_breach_NoAnswer", "The breach check service did not answer.");
        case "#report_breach_ErrorStatus": return t("#report_breach_ErrorStatus", "The breach check service answered with an error.");
        case "#report_breach_Garbage": return t("#report_breach_Garbage", "The breach check service's answer is not a list of hash suffixes.");
        case "#report_breach_TooLarge": return t("#report_breach_TooLarge", "The breach check service's answer is too large.");
        case "#report_breach_FileUnreadable": return t("#report_breach_FileUnreadable", "The hash list file cannot be read.");
        case "#report_breach_FileNotHashList": return t("#report_breach_FileNotHashList", "The hash list file is not a list of \"SHA1:count\" lines.");
        case "#report_breach_FileNotSorted": return t("#report_breach_FileNotSorted", "The hash list file is not sorted by hash.");
        }
        return key;
    }

    function isOpen() { return MRV.$("reportDlg").className.indexOf("hidden") < 0; }

    function setProgress(rated, total) {
        var percent = total > 0 ? Math.floor(rated * 100 / total) : 0;
        MRV.$("repProgressFill").style.width = percent + "%";
        MRV.$("repProgressText").textContent =
            t("#report_Rating", "Rating passwords: %1 of %2").replace("%1", rated).replace("%2", total);
    }

    function detailText(row) {
        var parts = [];
        if (row.breachCount > 0) {
            parts.push(t("#report_BreachCount", "%1: seen %2 times in breaches")
                .replace("%1", row.breachedFields.join(", ")).replace("%2", row.breachCount));
        }
        if (row.reusedRecords > 0) {
            parts.push(t("#report_ReusedBy", "the same password as %1 other items").replace("%1", row.reusedRecords));
        }
        if (row.findings.indexOf("weak") >= 0) {
            var verdicts = [t("#strength_VeryWeak", "Very weak"), t("#strength_Weak", "Weak"), t("#strength_Fair", "Fair"),
                t("#strength_Good", "Good"), t("#strength_Strong", "Strong")];
            parts.push(row.weakestField + ": " + verdicts[Math.max(0, Math.min(4, row.weakestScore))]);
        }
        if (row.expiredFields.length) {
            parts.push(t("#report_ExpiredFields", "expired: %1").replace("%1", row.expiredFields.join(", ")));
        }
        if (row.findings.indexOf("old") >= 0) {
            parts.push(t("#report_AgeDays", "unchanged for %1 days").replace("%1", row.ageDays));
        }
        return parts.join(" \u00b7 ");
    }

    function drawRow(row) {
        var li = document.createElement("li");
        li.className = "reprow" + (row.accepted ? " accepted" : "");
        li.setAttribute("data-id", row.id);
        var title = document.createElement("a");
        title.className = "reptitle";
        title.textContent = row.title;
        title.onclick = function () { openRecord(row.id); };
        li.appendChild(title);
        var chips = document.createElement("span");
        chips.className = "repchips";
        for (var i = 0; i < row.findings.length; i++) {
            var chip = document.createElement("span");
            chip.className = "chip " + row.findings[i];
            chip.textContent = findingText(row.findings[i]);
            chips.appendChild(chip);
        }
        li.appendChild(chips);
        var accept = document.createElement("button");
        accept.type = "button";
        accept.className = "repaccept";
        accept.textContent = row.accepted ? t("#report_Unaccept", "Report again")
            : t("#report_Accept", "Known and accepted");
        accept.onclick = function () { setAccepted(row.id, !row.accepted); };
        li.appendChild(accept);
        var detail = document.createElement("div");
        detail.className = "repdetail";
        detail.textContent = detailText(row);
        li.appendChild(detail);
        return li;
    }

    function draw(report) {
        var list = MRV.$("repRows");
        MRV.clear(list);
        var flagged = 0, acceptedHeader = false;
        for (var i = 0; i < report.rows.length; i++) {
            var row = report.rows[i];
            if (row.accepted && !acceptedHeader) {
                var h = document.createElement("li");
                h.className = "repgroup";
                h.textContent = t("#report_AcceptedGroup", "Known and accepted (not counted)");
                list.appendChild(h);
                acceptedHeader = true;
            }
            if (!row.accepted) flagged++;
            list.appendChild(drawRow(row));
        }
        MRV.$("repSummary").textContent = flagged
            ? t("#report_Summary", "%1 of %2 items need attention.").replace("%1", flagged).replace("%2", report.recordsChecked)
            : t("#report_AllGood", "No item needs attention.");
        var breach = report.breachCheck || {};
        var note = "";
        if (breach.error) note = breachErrorText(breach.error);
        else if (breach.checked) note = t("#report_BreachDone", "Checked against known breaches.");
        MRV.$("repBreachNote").textContent = note;
        MRV.$("repBreachNote").className = breach.error ? "repnote warning" : "repnote";
    }

    function stopProgress() {
        if (progressTimer) clearTimeout(progressTimer);
        progressTimer = null;
        MRV.$("repProgress").className = "repprogress hidden";
    }

    /* Starts a report; with the breach check when the box is ticked (and the user agreed). */
    function run() {
        if (running) return false;
        var withBreaches = MRV.$("repBreachOn").checked;
        if (!B.startHealthReport(withBreaches)) return false;
        running = true;
        var mine = ++generation;
        setProgress(0, 0);
        MRV.$("repRefresh").disabled = true;
        progressTimer = setTimeout(function () {
            if (running && mine === generation) MRV.$("repProgress").className = "repprogress";
        }, PROGRESS_DELAY);
        return true;
    }

    function done(text) {
        running = false;
        stopProgress();
        MRV.$("repRefresh").disabled = false;
        if (!isOpen()) return;
        var report = null;
        try { report = JSON.parse(String(text)); } catch (e) { report = null; }
        if (!report || !report.rows) return;
        lastReport = report;
        draw(report);
    }

    function show() {
        MRVPage.frame.hideMenu();
        var settings = B.breachSettings();
        MRV.$("repBreachOn").checked = !!settings.enabled;
        MRV.clear(MRV.$("repRows"));
        MRV.$("repSummary").textContent = "";
        MRV.$("repBreachNote").textContent = "";
        MRV.$("reportDlg").className = "overlay";
        run();
    }

    function hide() {
        generation++;
        stopProgress();
        lastReport = null;
        MRV.clear(MRV.$("repRows"));
        MRV.$("reportDlg").className = "overlay hidden";
        hideConsent();
    }

    function openRecord(id) {
        hide();
        var list = MRVPage.list;
        if (MRVPage.shownAt(id) < 0) list.selectView("all");
        list.select(id);
        if (MRVPage.shownAt(id) >= 0) list.moveSelection(0);
    }

    function setAccepted(id, accepted) {
        if (!B.setHealthAccepted(id, accepted)) {
            MRVPage.status(t("#idx_SaveFailed", "The change could not be saved."));
            return false;
        }
        MRVPage.list.reload();
        run();
        return true;
    }

    /* ---- the breach check's consent ---- */

    function consentText(settings) {
        return settings.hashFile
            ? t("#report_ConsentFile", "The passwords are looked up in the hash list file %1. Nothing leaves this computer.")
                .replace("%1", settings.hashFile)
            : t("#report_Consent", "For each password, Morvane sends the first 5 characters of its SHA-1 hash to %1 and compares the answer on this computer. The passwords and their full hashes never leave this computer.")
                .replace("%1", settings.endpoint);
    }

    function showConsent() {
        var settings = B.breachSettings();
        MRV.$("consentText").textContent = consentText(settings);
        MRV.$("consentEndpoint").value = settings.endpoint || "";
        MRV.$("consentHashFile").value = settings.hashFile || "";
        MRV.$("consentError").textContent = "";
        MRV.$("breachDlg").className = "overlay consent";
    }

    function hideConsent() { MRV.$("breachDlg").className = "overlay consent hidden"; }

    function saveConsent(enabled) {
        var settings = {
            enabled: enabled,
            endpoint: MRV.$("consentEndpoint").value,
            hashFile: MRV.$("consentHashFile").value
        };
        if (!B.setBreachSettings(JSON.stringify(settings))) {
            MRV.$("consentError").textContent = breachErrorText("#report_breach_BadEndpoint");
            return false;
        }
        hideConsent();
        MRV.$("repBreachOn").checked = enabled;
        run();
        return true;
    }

    function bind() {
        MRV.$("menuReport").onclick = function () { show(); };
        MRV.$("repClose").onclick = hide;
        MRV.$("repRefresh").onclick = function () { run(); };
        MRV.$("repBreachOn").onclick = function (ev) {
            /* Ticking the box asks first; unticking turns the check off at once. */
            if (MRV.$("repBreachOn").checked && !B.breachSettings().enabled) {
                if (ev) ev.preventDefault();
                MRV.$("repBreachOn").checked = false;
                showConsent();
                return;
            }
            var settings = B.breachSettings();
            settings.enabled = MRV.$("repBreachOn").checked;
            B.setBreachSettings(JSON.stringify(settings));
            run();
        };
        MRV.$("repBreachSettings").onclick = showConsent;
        MRV.$("consentOn").onclick = function () { saveConsent(true); };
        MRV.$("consentOff").onclick = function () { saveConsent(false); };
        MRV.$("consentCancel").onclick = hideConsent;
        B.listenHealthReport(function (rated, total) {
            if (running) setProgress(rated, total);
        }, done);
    }

    return {
        bind: bind,
        show: show,
        hide: hide,
        run: run,
        running: function () { return running; },
        isOpen: isOpen,
        lastReport: function () { return lastReport; },
        openRecord: openRecord,
        setAccepted: setAccepted,
        showConsent: showConsent,
        saveConsent: saveConsent,
        clear: hide
    };
})();
