/* The options dialog: the program's options, the storage settings and the master password. */
MRVPage.options = (function () {
    var B = MRVBridge, t = MRVPage.t;
    var opened = null;
    var redrawPwStrength = function () {};

    function show() {
        var o = B.options();
        opened = o;
        MRV.$("optStart").checked = o.startwithwindow === "1";
        MRV.$("optHide").checked = o.hideinminisize === "1";
        MRV.$("optCheckVer").checked = o.autochecknewver === "1";
        /* Without a web address of the installation there is nothing to look at. */
        MRV.$("optCheckVerRow").className = B.webAddress() ? "form-row" : "form-row hidden";
        var clip = MRV.$("optClipboard");
        clip.value = String(parseInt(o.clearclipboard, 10) > 0 ? parseInt(o.clearclipboard, 10) : 0);
        if (clip.value === "") clip.value = "20";
        MRV.$("optLockScreen").checked = o.lockonscreenlock !== "0";
        MRV.$("optLockSleep").checked = o.lockonsleep !== "0";
        MRV.$("optBrowser").checked = o.browserintegration === "1";
        MRV.$("optBrowserUnlock").checked = o.browserunlock !== "0";
        showBrowsers();
        /* Without a notification area a hidden window could not be brought back. */
        var noTray = o.trayavailable === "0";
        MRV.$("optHide").disabled = noTray;
        MRV.$("optHideRow").className = noTray ? "form-row unavailable" : "form-row";
        MRV.$("optNoTray").className = noTray ? "muted" : "muted hidden";
        var lock = MRV.$("optAutoLock");
        lock.value = parseInt(o.autolock, 10) > 0 ? String(parseInt(o.autolock, 10)) : "0";
        if (lock.value === "") lock.value = "0";
        var lng = MRV.$("optLng");
        MRV.clear(lng);
        var languages = B.languages();
        for (var i = 0; i < languages.length; i++) {
            var opt = MRV.el("option", null, languages[i].name);
            opt.value = languages[i].id;
            lng.appendChild(opt);
        }
        lng.value = o.lng || "";
        MRV.$("optSync").value = String(o.syncdrive || "").toLowerCase() === "aliyuncs" ? "aliyuncs" : "";
        MRV.$("optPath").textContent = o.dbpath || "";
        MRV.$("appVersion").textContent = "Morvane " + B.appVersion();
        MRV.$("pwResult").textContent = "";
        showStorage();
        MRVPage.keyring.show();
        MRV.$("optionsDlg").className = "overlay";
        MRV.$("optionsBox").scrollTop = 0;
    }

    function hide() {
        MRV.$("optionsDlg").className = "overlay hidden";
    }

    function isOpen() {
        return MRV.$("optionsDlg").className.indexOf("hidden") < 0;
    }

    /* ---- browser integration ---- */

    function button(text, onclick) {
        var b = MRV.el("button", "plain", text);
        b.type = "button";
        b.onclick = onclick;
        return b;
    }

    /* Lists the connected browsers and the browsers found, with their buttons. Names come from
     * outside and go into the page as text. */
    function showBrowsers() {
        var state = {};
        try { state = JSON.parse(B.browserIntegration()); } catch (e) { state = {}; }
        var clients = MRV.$("brClients"), browsers = MRV.$("brBrowsers");
        MRV.clear(clients);
        MRV.clear(browsers);
        var list = state.clients || [];
        if (!list.length) clients.appendChild(MRV.el("div", "muted", t("#br_NoClients", "No browser is connected.")));
        for (var i = 0; i < list.length; i++) {
            (function (client) {
                var row = MRV.el("div", "browserrow");
                row.appendChild(MRV.el("span", null, client.name + "  "));
                row.appendChild(MRV.el("span", "muted", String(client.created || "").replace("T", " ").replace("Z", "") + "  "));
                row.appendChild(button(t("#br_Remove", "Remove"), function () {
                    B.removeBrowserClient(client.name);
                    showBrowsers();
                }));
                clients.appendChild(row);
            })(list[i]);
        }
        var found = (state.browsers || []).filter(function (b) { return b.found || b.state !== "absent"; });
        if (!found.length) browsers.appendChild(MRV.el("div", "muted", t("#br_NoBrowsers", "No supported browser was found.")));
        for (var j = 0; j < found.length; j++) {
            (function (browser) {
                var row = MRV.el("div", "browserrow");
                row.appendChild(MRV.el("span", null, browser.name + "  "));
                if (browser.state === "ours") {
                    row.appendChild(MRV.el("span", "muted", t("#br_Installed", "installed") + "  "));
                    row.appendChild(button(t("#br_Remove", "Remove"), function () {
                        B.removeBrowserManifest(browser.key);
                        showBrowsers();
                    }));
                } else if (browser.state === "other") {
                    row.appendChild(MRV.el("span", "browserwarn",
                        t("#br_Other", "KeePassXC answers this browser now (%1). Only one program can.").replace("%1", browser.other) + "  "));
                    row.appendChild(button(t("#br_Replace", "Use Morvane instead"), function () {
                        B.installBrowserManifest(browser.key, true);
                        showBrowsers();
                    }));
                } else {
                    row.appendChild(button(t("#br_Install", "Install"), function () {
                        B.installBrowserManifest(browser.key, false);
                        showBrowsers();
                    }));
                }
                browsers.appendChild(row);
            })(found[j]);
        }
    }

    /* ---- storage settings ---- */

    /* Fills the storage section; the stored secret is never shown, only that there is one. */
    function showStorage() {
        var s = {};
        try { s = JSON.parse(B.storageSettings()); } catch (e) { s = {}; }
        MRV.$("stDialect").value = s.dialect === "s3" ? "s3" : "kvs";
        MRV.$("stEndpoint").value = s.endpoint || "";
        MRV.$("stRegion").value = s.region || "";
        MRV.$("stRegion").placeholder = s.defaultRegion || "us-east-1";
        MRV.$("stBucket").value = s.bucket || "";
        MRV.$("stBucket").placeholder = s.defaultBucket || "morvane";
        MRV.$("stAccessKey").value = s.accessKeyId || "";
        MRV.$("stSecret").value = "";
        MRV.$("stSecret").placeholder = s.hasSecret ? t("#st_SecretKept", "•••••••• (stored; leave empty to keep it)") : "";
        MRV.$("stVirtualHost").checked = !!s.virtualHost;
        MRV.$("stResult").textContent = "";
        storageEndpointChanged();
    }

    function storageEndpointChanged() {
        var plain = /^\s*http:\/\//i.test(MRV.$("stEndpoint").value);
        MRV.$("stPlainHttp").className = plain ? "form-row muted" : "form-row muted hidden";
    }

    /* Stores the storage section; an empty secret field keeps the stored secret. */
    function saveStorage() {
        var saved = B.setStorageSettings(JSON.stringify({
            dialect: MRV.$("stDialect").value,
            endpoint: MRV.$("stEndpoint").value,
            region: MRV.$("stRegion").value,
            bucket: MRV.$("stBucket").value,
            accessKeyId: MRV.$("stAccessKey").value,
            secret: MRV.$("stSecret").value,
            virtualHost: MRV.$("stVirtualHost").checked
        }));
        if (MRV.$("stSecret").value) {
            MRV.$("stSecret").value = "";
            MRV.$("stSecret").placeholder = t("#st_SecretKept", "•••••••• (stored; leave empty to keep it)");
        }
        return saved;
    }

    /* Stores the section, then tries it and tells what was found. */
    function testStorage() {
        var out = MRV.$("stResult");
        out.textContent = t("#st_Testing", "Testing the connection…");
        saveStorage();
        var r = {};
        try { r = JSON.parse(B.testStorage()); } catch (e) { r = {}; }
        var code = r.code || "";
        var texts = {
            ok: t("#st_Ok", "Reachable, and the key is accepted."),
            unreachable: t("#st_Unreachable", "The storage cannot be reached."),
            untrusted: t("#st_Untrusted", "The storage's certificate is not trusted."),
            refused: t("#st_Refused", "Refused: wrong key or secret, or this computer's clock is off (%1).").replace("%1", code),
            other: t("#st_Other", "The storage answered with an error (%1).").replace("%1", code)
        };
        if (r.outcome === "bucketmissing") {
            out.textContent = t("#st_BucketMissing", "The bucket does not exist. Create it now?");
            if (confirm(out.textContent)) {
                out.textContent = B.createBucket() ? t("#st_BucketCreated", "The bucket was created.")
                                                   : t("#st_BucketFailed", "The bucket could not be created.");
            }
            return r.outcome;
        }
        out.textContent = texts[r.outcome] || texts.other;
        return r.outcome;
    }

    /* Stores the options; a changed language asks for a restart. */
    function save() {
        var lng = MRV.$("optLng").value || "";
        var restart = "0";
        if (opened && lng !== (opened.lng || "") &&
            confirm(t("#opt_Restart", "The new language shows after a restart. Restart Morvane now?"))) {
            restart = "1";
        }
        B.setOptions(JSON.stringify({
            startwithwindow: MRV.$("optStart").checked ? "1" : "0",
            autolock: MRV.$("optAutoLock").value,
            autochecknewver: MRV.$("optCheckVer").checked ? "1" : "0",
            lng: lng,
            needrestart: restart,
            hideinminisize: MRV.$("optHide").checked ? "1" : "0",
            syncdrive: MRV.$("optSync").value,
            clearclipboard: MRV.$("optClipboard").value,
            lockonscreenlock: MRV.$("optLockScreen").checked ? "1" : "0",
            lockonsleep: MRV.$("optLockSleep").checked ? "1" : "0",
            browserintegration: MRV.$("optBrowser").checked ? "1" : "0",
            browserunlock: MRV.$("optBrowserUnlock").checked ? "1" : "0"
        }));
        saveStorage();
        MRVPage.keyring.save();
        hide();
    }

    /* ---- the master password ---- */

    function changePassword() {
        var oldPw = MRV.$("pwOld").value, newPw = MRV.$("pwNew").value, result = MRV.$("pwResult");
        if (newPw.length < 6) { result.textContent = t("#newdata_Short", "The master password needs at least 6 characters."); return -3; }
        if (newPw !== MRV.$("pwNew2").value) { result.textContent = t("#newdata_Mismatch", "The two passwords differ."); return -3; }
        if (MRV.strengthOf(newPw).score < 2 &&
            !confirm(t("#strength_UseWeak", "This password is weak and easy to guess. Use this weak password anyway?"))) return -3;
        var code = B.changePassword(oldPw, newPw);
        result.textContent = code === 1 ? t("#opt_PwChanged", "The master password was changed.")
            : code === -1 ? t("#login_Wrong", "The e-mail or the master password is wrong.")
            : t("#opt_PwFailed", "The password could not be changed.");
        clearPasswords();
        redrawPwStrength();
        return code;
    }

    function clearPasswords() {
        MRV.$("pwOld").value = MRV.$("pwNew").value = MRV.$("pwNew2").value = "";
    }

    /* Empties the password fields and closes the dialog (the window locked). */
    function clear() {
        clearPasswords();
        hide();
    }

    function bind() {
        MRV.$("optSave").onclick = save;
        MRV.$("optCancel").onclick = hide;
        MRV.$("pwBtn").onclick = changePassword;
        MRV.$("stTest").onclick = testStorage;
        MRV.$("stEndpoint").onkeyup = storageEndpointChanged;
        redrawPwStrength = MRV.mountStrength("pwStrength", MRV.$("pwNew"));
        MRVPage.keyring.bind();
    }

    return {
        show: show,
        hide: hide,
        isOpen: isOpen,
        save: save,
        testStorage: testStorage,
        showBrowsers: showBrowsers,
        changePassword: changePassword,
        clear: clear,
        bind: bind
    };
})();
