/* The keyring section of the options: "Provide the desktop's keyring", the label of its records,
 * who provides the keyring instead, and the programs whose answer is remembered. Every text from
 * a program (paths, names) goes into the page as text, never as markup. */
MRVPage.keyring = (function () {
    var B = MRVBridge, t = MRVPage.t;

    function info() {
        try { return JSON.parse(B.keyringInfo()); } catch (e) { return {}; }
    }

    function drawStatus(i) {
        var status = MRV.$("krStatus"), take = MRV.$("krTakeOver");
        var other = String(i.other || "");
        take.className = "plain hidden";
        if (i.running) {
            status.textContent = t("#kr_Running", "Programs of this desktop keep their secrets in Morvane now.");
        } else if (other) {
            status.textContent = t("#kr_Other", "%1 provides the desktop's keyring. Morvane does not take its place unless you ask.").replace("%1", other);
            take.className = i.enabled ? "plain" : "plain hidden";
        } else {
            status.textContent = i.enabled ? t("#kr_NoBus", "The keyring could not start on this desktop.") : "";
        }
    }

    function forgetter(path) {
        return function () { B.forgetKeyringClient(path); show(); };
    }

    function drawClients(i) {
        var list = MRV.$("krClients");
        MRV.clear(list);
        var clients = i.clients || [];
        MRV.$("krClientsNone").className = clients.length ? "muted hidden" : "muted";
        for (var k = 0; k < clients.length; k++) {
            var row = MRV.el("div", "krclient");
            var remove = MRV.el("button", "plain", t("#kr_Remove", "Remove"));
            remove.type = "button";
            remove.onclick = forgetter(String(clients[k].path));
            row.appendChild(MRV.el("span", "krpath", String(clients[k].path)));
            row.appendChild(MRV.el("span", "muted", clients[k].allowed ? t("#kr_Allowed", "allowed") : t("#kr_Denied", "denied")));
            row.appendChild(remove);
            list.appendChild(row);
        }
    }

    function show() {
        var i = info();
        MRV.$("krEnabled").checked = !!i.enabled;
        MRV.$("krLabel").value = String(i.label || "");
        drawStatus(i);
        drawClients(i);
    }

    function apply(takeOver) {
        B.setKeyringOptions(JSON.stringify({
            enabled: MRV.$("krEnabled").checked,
            label: MRV.$("krLabel").value,
            takeover: !!takeOver
        }));
        show();
    }

    /* Stores a changed label (the switch itself applies at once). */
    function save() {
        if (String(MRV.$("krLabel").value || "") !== String(info().label || "")) apply(false);
    }

    function bind() {
        MRV.$("krEnabled").onchange = function () { apply(false); };
        MRV.$("krTakeOver").onclick = function () { apply(true); };
    }

    return {
        show: show,
        save: save,
        bind: bind
    };
})();
