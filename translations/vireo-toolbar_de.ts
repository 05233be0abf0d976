<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Accessibility</name>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Expanded</source>
        <translation>Aufgeklappt</translation>
    </message>
    <message>
        <source>Collapsed</source>
        <translation>Zugeklappt</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stoppen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>Ein/Aus</translation>
    </message>
    <message>
        <source>Suspended</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Neu starten</translation>
    </message>
</context>
<context>
    <name>Autostart</name>
    <message>
        <source>Could not create the folder %1</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>Starting at login needs macOS 13 or later.</source>
        <translation>Der Start bei der Anmeldung braucht macOS 13 oder neuer.</translation>
    </message>
</context>
<context>
    <name>Backend</name>
    <message>
        <source>This hypervisor tells no addresses.</source>
        <translation>Dieser Hypervisor nennt keine Adressen.</translation>
    </message>
</context>
<context>
    <name>Connections</name>
    <message>
        <source>libvirt&apos;s default connection</source>
        <translation>die Standardverbindung von libvirt</translation>
    </message>
    <message>
        <source>This server&apos;s connection (%1) is no longer in Preferences. Add it again, or move the server to another connection in its editor.</source>
        <translation>Die Verbindung dieses Servers (%1) ist nicht mehr in den Einstellungen. Fügen Sie sie wieder hinzu oder ordnen Sie den Server in seinem Editor einer anderen Verbindung zu.</translation>
    </message>
</context>
<context>
    <name>ConnectionsSettings</name>
    <message>
        <source>Connections</source>
        <translation>Verbindungen</translation>
    </message>
    <message>
        <source>Add a connection</source>
        <translation>Eine Verbindung hinzufügen</translation>
    </message>
    <message>
        <source>Remove this connection (its servers stay)</source>
        <translation>Diese Verbindung entfernen (ihre Server bleiben)</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Umbenennen…</translation>
    </message>
    <message>
        <source>Rename this connection</source>
        <translation>Diese Verbindung umbenennen</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Rename Connection</source>
        <translation>Verbindung umbenennen</translation>
    </message>
    <message>
        <source>Name of %1</source>
        <translation>Name von %1</translation>
    </message>
    <message>
        <source>Wait for shutdown</source>
        <translation>Auf Herunterfahren warten</translation>
    </message>
    <message>
        <source>Wait </source>
        <translation>Wartezeit </translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Wait for shutdown: how long Stop and Restart wait for the guest before they report that it did not comply</source>
        <translation>Auf Herunterfahren warten: wie lange Stoppen und Neu starten auf das Gastsystem warten, bevor sie melden, dass es nicht reagiert hat</translation>
    </message>
</context>
<context>
    <name>ConnectionsSettings::AddDialog</name>
    <message>
        <source>Add Connection</source>
        <translation>Verbindung hinzufügen</translation>
    </message>
    <message>
        <source>Name (empty: from the URI)</source>
        <translation>Name (leer: aus der URI)</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
</context>
<context>
    <name>CredentialDialog</name>
    <message>
        <source>libvirt&apos;s default connection</source>
        <translation>die Standardverbindung von libvirt</translation>
    </message>
    <message>
        <source>Connect to %1</source>
        <translation>Verbinden mit %1</translation>
    </message>
    <message>
        <source>libvirt asks for credentials to open %1.</source>
        <translation>libvirt fragt nach Zugangsdaten, um %1 zu öffnen.</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
</context>
<context>
    <name>Discovery</name>
    <message>
        <source>The VM list from prlctl could not be read as JSON: %1 at character %2.</source>
        <translation>Die VM-Liste von prlctl ließ sich nicht als JSON lesen: %1 bei Zeichen %2.</translation>
    </message>
    <message>
        <source>Invalid Parallels VM discovery response.</source>
        <translation>Ungültige Antwort bei der Suche nach Parallels-VMs.</translation>
    </message>
</context>
<context>
    <name>HypervisorChoice</name>
    <message>
        <source>Virtual Machine Manager</source>
        <translation>Virtuelle Maschinenverwaltung</translation>
    </message>
    <message>
        <source>No hypervisor found. Install libvirt and start it (sudo apt install libvirt-daemon-system, then sudo systemctl start libvirtd); this panel looks again each time it opens.</source>
        <translation>Kein Hypervisor gefunden. Installieren und starten Sie libvirt (sudo apt install libvirt-daemon-system, dann sudo systemctl start libvirtd); dieses Fenster sucht bei jedem Öffnen erneut.</translation>
    </message>
</context>
<context>
    <name>HypervisorSettings</name>
    <message>
        <source>Hypervisor</source>
        <translation>Hypervisor</translation>
    </message>
    <message>
        <source>Connection URI (empty: libvirt&apos;s default)</source>
        <translation>Verbindungs-URI (leer: Standard von libvirt)</translation>
    </message>
    <message>
        <source>Connections found</source>
        <translation>Gefundene Verbindungen</translation>
    </message>
    <message>
        <source>Connections found on this machine</source>
        <translation>Auf diesem Rechner gefundene Verbindungen</translation>
    </message>
    <message>
        <source>Wait for shutdown</source>
        <translation>Auf Herunterfahren warten</translation>
    </message>
    <message>
        <source>Wait </source>
        <translation>Wartezeit </translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Wait for shutdown: how long Stop and Restart wait for the guest before they report that it did not comply</source>
        <translation>Auf Herunterfahren warten: wie lange Stoppen und Neu starten auf das Gastsystem warten, bevor sie melden, dass es nicht reagiert hat</translation>
    </message>
</context>
<context>
    <name>LibvirtAuth</name>
    <message>
        <source>No answer to libvirt&apos;s request for credentials within %1 seconds.</source>
        <translation>Keine Antwort auf die Frage von libvirt nach Zugangsdaten innerhalb von %1 Sekunden.</translation>
    </message>
    <message>
        <source>%1 — to use %2, add your user to the libvirt group (sudo adduser $USER libvirt) and log in again.</source>
        <translation>%1 — um %2 zu nutzen, fügen Sie Ihren Benutzer der Gruppe libvirt hinzu (sudo adduser $USER libvirt) und melden Sie sich neu an.</translation>
    </message>
</context>
<context>
    <name>LibvirtBackend</name>
    <message>
        <source>libvirt did not answer within %1 seconds.</source>
        <translation>libvirt hat nicht innerhalb von %1 Sekunden geantwortet.</translation>
    </message>
    <message>
        <source>no worker thread could be started</source>
        <translation>es konnte kein Arbeits-Thread gestartet werden</translation>
    </message>
    <message>
        <source>%1 did not shut down within %2 s; the guest may ignore shutdown requests. Force Stop turns it off.</source>
        <translation>%1 wurde nicht innerhalb von %2 s heruntergefahren; das Gastsystem ignoriert womöglich Anfragen zum Herunterfahren. Beenden erzwingen schaltet es aus.</translation>
    </message>
    <message>
        <source>%1 did not restart within %2 s; the guest may ignore restart requests. Force Stop turns it off, and Start starts it again.</source>
        <translation>%1 wurde nicht innerhalb von %2 s neu gestartet; das Gastsystem ignoriert womöglich Anfragen zum Neustart. Beenden erzwingen schaltet es aus, Starten startet es wieder.</translation>
    </message>
    <message>
        <source>%1 did not start within %2 s.</source>
        <translation>%1 wurde nicht innerhalb von %2 s gestartet.</translation>
    </message>
    <message>
        <source>%1 did not stop within %2 s.</source>
        <translation>%1 wurde nicht innerhalb von %2 s gestoppt.</translation>
    </message>
    <message>
        <source>%1 did not suspend within %2 s.</source>
        <translation>%1 wurde nicht innerhalb von %2 s angehalten.</translation>
    </message>
    <message>
        <source>%1 did not resume within %2 s.</source>
        <translation>%1 wurde nicht innerhalb von %2 s fortgesetzt.</translation>
    </message>
    <message>
        <source>GNOME Boxes</source>
        <translation>GNOME Boxen</translation>
    </message>
    <message>
        <source>Virtual Machine Manager</source>
        <translation>Virtuelle Maschinenverwaltung</translation>
    </message>
    <message>
        <source>no virtual machine manager is installed</source>
        <translation>es ist keine Verwaltung für virtuelle Maschinen installiert</translation>
    </message>
</context>
<context>
    <name>LibvirtLoader</name>
    <message>
        <source>libvirt support could not be loaded (%1 is damaged: %2).</source>
        <translation>Die libvirt-Unterstützung konnte nicht geladen werden (%1 ist beschädigt: %2).</translation>
    </message>
    <message>
        <source>libvirt support could not be loaded (%1).</source>
        <translation>Die libvirt-Unterstützung konnte nicht geladen werden (%1).</translation>
    </message>
    <message>
        <source>libvirt support could not be loaded (%1 does not belong to this version of VireoToolbar).</source>
        <translation>Die libvirt-Unterstützung konnte nicht geladen werden (%1 gehört nicht zu dieser Version von VireoToolbar).</translation>
    </message>
    <message>
        <source>libvirt support is not installed (%1 was not found).</source>
        <translation>Die libvirt-Unterstützung ist nicht installiert (%1 wurde nicht gefunden).</translation>
    </message>
    <message>
        <source>libvirt support needs Homebrew&apos;s libvirt (brew install libvirt): %1 was not found.</source>
        <translation>Die libvirt-Unterstützung braucht das libvirt von Homebrew (brew install libvirt): %1 wurde nicht gefunden.</translation>
    </message>
</context>
<context>
    <name>LibvirtTexts</name>
    <message>
        <source>LIBVIRT VIRTUAL MACHINES</source>
        <translation>VIRTUELLE LIBVIRT-MASCHINEN</translation>
    </message>
    <message>
        <source>Refresh to discover libvirt virtual machines.</source>
        <translation>Aktualisieren Sie, um virtuelle libvirt-Maschinen zu finden.</translation>
    </message>
    <message>
        <source>Refresh libvirt virtual machines</source>
        <translation>Virtuelle libvirt-Maschinen aktualisieren</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 öffnen</translation>
    </message>
    <message>
        <source>libvirt domain</source>
        <translation>libvirt-Domäne</translation>
    </message>
    <message>
        <source>Domain name</source>
        <translation>Domänenname</translation>
    </message>
    <message>
        <source>No servers yet. Tick virtual machines above and choose “Integrate Selected”.</source>
        <translation>Noch keine Server. Kreuzen Sie oben virtuelle Maschinen an und wählen Sie „Auswahl einbinden“.</translation>
    </message>
</context>
<context>
    <name>ModuleFileCheck</name>
    <message>
        <source>it ends within its ELF header, after %1 bytes</source>
        <translation>sie endet innerhalb ihres ELF-Kopfes, nach %1 Bytes</translation>
    </message>
    <message>
        <source>its ELF header could not be read: %1</source>
        <translation>ihr ELF-Kopf konnte nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>its program headers have an unknown size (%1 bytes)</source>
        <translation>ihre Programmköpfe haben eine unbekannte Größe (%1 Bytes)</translation>
    </message>
    <message>
        <source>its program header %1 could not be read: %2</source>
        <translation>ihr Programmkopf %1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>it could not be read: %1</source>
        <translation>sie konnte nicht gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>Notifications</name>
    <message>
        <source>started</source>
        <translation>gestartet</translation>
    </message>
    <message>
        <source>resumed</source>
        <translation>fortgesetzt</translation>
    </message>
    <message>
        <source>restarted</source>
        <translation>neu gestartet</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>gestoppt</translation>
    </message>
    <message>
        <source>suspended</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>%1 servers %2</source>
        <translation>%1 Server %2</translation>
    </message>
    <message>
        <source>%1 servers changed: %2</source>
        <translation>%1 Server geändert: %2</translation>
    </message>
    <message>
        <source>%1 actions failed</source>
        <translation>%1 Aktionen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Force Stop</source>
        <translation>Beenden erzwingen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>Outcome</name>
    <message>
        <source>Parallels prlctl was not found.</source>
        <translation>Parallels prlctl wurde nicht gefunden.</translation>
    </message>
</context>
<context>
    <name>PanelRowModels</name>
    <message>
        <source>Checking…</source>
        <translation>Wird geprüft…</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Suspended</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Working…</source>
        <translation>In Arbeit…</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>No address known: start the VM, install the guest agent, or set a host in Settings.</source>
        <translation>Keine Adresse bekannt: Starten Sie die VM, installieren Sie den Gastagenten oder tragen Sie in den Einstellungen einen Host ein.</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stoppen</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Neu starten</translation>
    </message>
    <message>
        <source>Force Stop</source>
        <translation>Beenden erzwingen</translation>
    </message>
    <message>
        <source>Open SSH in Terminal</source>
        <translation>SSH im Terminal öffnen</translation>
    </message>
    <message>
        <source>Open Mailpit</source>
        <translation>Mailpit öffnen</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>%1 ausgewählt</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Crashed</source>
        <translation>Abgestürzt</translation>
    </message>
    <message>
        <source>Shutting Down</source>
        <translation>Fährt herunter</translation>
    </message>
    <message>
        <source>No State</source>
        <translation>Kein Zustand</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Not Running</source>
        <translation>Läuft nicht</translation>
    </message>
</context>
<context>
    <name>ParallelsBackend</name>
    <message>
        <source>PARALLELS VIRTUAL MACHINES</source>
        <translation>VIRTUELLE PARALLELS-MASCHINEN</translation>
    </message>
    <message>
        <source>Refresh to discover Parallels virtual machines.</source>
        <translation>Aktualisieren Sie, um virtuelle Parallels-Maschinen zu finden.</translation>
    </message>
    <message>
        <source>Refresh Parallels virtual machines</source>
        <translation>Virtuelle Parallels-Maschinen aktualisieren</translation>
    </message>
    <message>
        <source>Open Parallels Desktop</source>
        <translation>Parallels Desktop öffnen</translation>
    </message>
    <message>
        <source>Parallels VM</source>
        <translation>Parallels-VM</translation>
    </message>
    <message>
        <source>Parallels VM name</source>
        <translation>Name der Parallels-VM</translation>
    </message>
</context>
<context>
    <name>PreferencesPage</name>
    <message>
        <source>Default (Terminal)</source>
        <translation>Standard (Terminal)</translation>
    </message>
    <message>
        <source>Default (x-terminal-emulator)</source>
        <translation>Standard (x-terminal-emulator)</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>When an action fails</source>
        <translation>Wenn eine Aktion fehlschlägt</translation>
    </message>
    <message>
        <source>When a server&apos;s state changes outside VireoToolbar</source>
        <translation>Wenn sich der Zustand eines Servers außerhalb von VireoToolbar ändert</translation>
    </message>
    <message>
        <source>When an action succeeds</source>
        <translation>Wenn eine Aktion gelingt</translation>
    </message>
    <message>
        <source>Start-up</source>
        <translation>Programmstart</translation>
    </message>
    <message>
        <source>Start VireoToolbar at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Run without a shell, split into words as sh splits them (single and double quotes group, a backslash escapes); {script} stands for the SSH script&apos;s path</source>
        <translation>Ohne Shell ausgeführt, in Wörter zerlegt wie von sh (einfache und doppelte Anführungszeichen fassen zusammen, ein Backslash maskiert); {script} steht für den Pfad des SSH-Skripts</translation>
    </message>
    <message>
        <source>Open SSH sessions in</source>
        <translation>SSH-Sitzungen öffnen in</translation>
    </message>
    <message>
        <source>Custom command</source>
        <translation>Eigener Befehl</translation>
    </message>
    <message>
        <source>Could not change starting at login: %1</source>
        <translation>Der Start bei der Anmeldung ließ sich nicht ändern: %1</translation>
    </message>
    <message>
        <source>%1 (not found)</source>
        <translation>%1 (nicht gefunden)</translation>
    </message>
</context>
<context>
    <name>Process</name>
    <message>
        <source>Could not start %1: %2.</source>
        <translation>%1 konnte nicht gestartet werden: %2.</translation>
    </message>
    <message>
        <source>1 second</source>
        <translation>1 Sekunde</translation>
    </message>
    <message>
        <source>%1 seconds</source>
        <translation>%1 Sekunden</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>%1 KiB</source>
        <translation>%1 KiB</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>Could not read the output of %1: %2.</source>
        <translation>Die Ausgabe von %1 konnte nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>an argument contains a NUL character</source>
        <translation>ein Argument enthält ein NUL-Zeichen</translation>
    </message>
    <message>
        <source>%1 wrote more than %2 of output and was stopped.</source>
        <translation>%1 hat mehr als %2 ausgegeben und wurde gestoppt.</translation>
    </message>
    <message>
        <source>%1 did not finish within %2 and was stopped.</source>
        <translation>%1 wurde nicht innerhalb von %2 fertig und wurde gestoppt.</translation>
    </message>
</context>
<context>
    <name>SSHLauncher</name>
    <message>
        <source>Invalid folder name</source>
        <translation>Ungültiger Ordnername</translation>
    </message>
    <message>
        <source>Cannot inspect the folder %1: %2</source>
        <translation>Der Ordner %1 kann nicht geprüft werden: %2</translation>
    </message>
    <message>
        <source>The folder %1 is a symbolic link</source>
        <translation>Der Ordner %1 ist ein symbolischer Link</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 ist kein Ordner</translation>
    </message>
    <message>
        <source>The folder %1 is not owned by the current user</source>
        <translation>Der Ordner %1 gehört nicht dem aktuellen Benutzer</translation>
    </message>
    <message>
        <source>The folder %1 can be written by other users</source>
        <translation>Der Ordner %1 ist für andere Benutzer beschreibbar</translation>
    </message>
    <message>
        <source>Cannot open the folder %1: %2</source>
        <translation>Der Ordner %1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>Cannot set the permissions of %1: %2</source>
        <translation>Die Zugriffsrechte von %1 können nicht gesetzt werden: %2</translation>
    </message>
    <message>
        <source>No private runtime folder is available for this user</source>
        <translation>Für diesen Benutzer ist kein privater Laufzeitordner verfügbar</translation>
    </message>
    <message>
        <source>No folder was given for the launcher</source>
        <translation>Für den Starter wurde kein Ordner angegeben</translation>
    </message>
    <message>
        <source>Cannot create the folder %1: %2</source>
        <translation>Der Ordner %1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>The server name cannot be used in a file name</source>
        <translation>Der Servername kann nicht in einem Dateinamen verwendet werden</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>ServerCommandTable</name>
    <message>
        <source>Open in browser…</source>
        <translation>Im Browser öffnen…</translation>
    </message>
    <message>
        <source>Port on %1 (%2):</source>
        <translation>Port auf %1 (%2):</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Could not open the browser: </source>
        <translation>Der Browser konnte nicht geöffnet werden: </translation>
    </message>
</context>
<context>
    <name>ServerEditor</name>
    <message>
        <source>Add Server</source>
        <translation>Server hinzufügen</translation>
    </message>
    <message>
        <source>Edit Server</source>
        <translation>Server bearbeiten</translation>
    </message>
    <message>
        <source>Display name</source>
        <translation>Anzeigename</translation>
    </message>
    <message>
        <source>IP address / host</source>
        <translation>IP-Adresse / Host</translation>
    </message>
    <message>
        <source>SSH user</source>
        <translation>SSH-Benutzer</translation>
    </message>
    <message>
        <source>SSH port</source>
        <translation>SSH-Port</translation>
    </message>
    <message>
        <source>SSH identity file (optional)</source>
        <translation>SSH-Schlüsseldatei (optional)</translation>
    </message>
    <message>
        <source>Mailpit port (optional)</source>
        <translation>Mailpit-Port (optional)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
</context>
<context>
    <name>ServerMenus</name>
    <message>
        <source>Suspend</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Open in browser…</source>
        <translation>Im Browser öffnen…</translation>
    </message>
    <message>
        <source>Copy IP address</source>
        <translation>IP-Adresse kopieren</translation>
    </message>
    <message>
        <source>Copy SSH command</source>
        <translation>SSH-Befehl kopieren</translation>
    </message>
    <message>
        <source>All servers</source>
        <translation>Alle Server</translation>
    </message>
    <message>
        <source>Start all</source>
        <translation>Alle starten</translation>
    </message>
    <message>
        <source>Suspend all</source>
        <translation>Alle anhalten</translation>
    </message>
    <message>
        <source>Stop all</source>
        <translation>Alle stoppen</translation>
    </message>
</context>
<context>
    <name>SettingsModel</name>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>SSH user</source>
        <translation>SSH-Benutzer</translation>
    </message>
    <message>
        <source>SSH port</source>
        <translation>SSH-Port</translation>
    </message>
    <message>
        <source>SSH key</source>
        <translation>SSH-Schlüssel</translation>
    </message>
    <message>
        <source>Default SSH configuration</source>
        <translation>Standard-SSH-Konfiguration</translation>
    </message>
    <message>
        <source>Mailpit</source>
        <translation>Mailpit</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>New Server</source>
        <translation>Neuer Server</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Bearbeiten…</translation>
    </message>
    <message>
        <source>Force Stop</source>
        <translation>Beenden erzwingen</translation>
    </message>
    <message>
        <source>Select a Server</source>
        <translation>Server auswählen</translation>
    </message>
    <message>
        <source>Add Server…</source>
        <translation>Server hinzufügen…</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Voreinstellungen…</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>VireoToolbar Settings</source>
        <translation>VireoToolbar-Einstellungen</translation>
    </message>
</context>
<context>
    <name>StatusIndicator</name>
    <message>
        <source>running</source>
        <translation>laufend</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>gestoppt</translation>
    </message>
    <message>
        <source>suspended</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>working</source>
        <translation>in Arbeit</translation>
    </message>
    <message>
        <source>checking</source>
        <translation>in Prüfung</translation>
    </message>
    <message>
        <source>unavailable</source>
        <translation>nicht verfügbar</translation>
    </message>
    <message>
        <source>Server status: </source>
        <translation>Serverstatus: </translation>
    </message>
    <message>
        <source>no servers</source>
        <translation>keine Server</translation>
    </message>
</context>
<context>
    <name>TerminalChoice</name>
    <message>
        <source>the custom command has a single quote that is not closed</source>
        <translation>der eigene Befehl hat ein nicht geschlossenes einfaches Anführungszeichen</translation>
    </message>
    <message>
        <source>the custom command has a double quote that is not closed</source>
        <translation>der eigene Befehl hat ein nicht geschlossenes doppeltes Anführungszeichen</translation>
    </message>
    <message>
        <source>%1 could not be started</source>
        <translation>%1 konnte nicht gestartet werden</translation>
    </message>
</context>
<context>
    <name>TerminalLauncher</name>
    <message>
        <source>No terminal emulator was found</source>
        <translation>Es wurde kein Terminalprogramm gefunden</translation>
    </message>
    <message>
        <source>%1 could not be started</source>
        <translation>%1 konnte nicht gestartet werden</translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Voreinstellungen…</translation>
    </message>
    <message>
        <source>Open Parallels Desktop</source>
        <translation>Parallels Desktop öffnen</translation>
    </message>
    <message>
        <source>Quit VireoToolbar</source>
        <translation>VireoToolbar beenden</translation>
    </message>
</context>
<context>
    <name>VireoMenuView</name>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Refresh Parallels virtual machines</source>
        <translation>Virtuelle Parallels-Maschinen aktualisieren</translation>
    </message>
    <message>
        <source>INTEGRATED SERVERS</source>
        <translation>EINGEBUNDENE SERVER</translation>
    </message>
    <message>
        <source>Open Parallels Desktop</source>
        <translation>Parallels Desktop öffnen</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>Quit VireoToolbar</source>
        <translation>VireoToolbar beenden</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Voreinstellungen…</translation>
    </message>
</context>
<context>
    <name>VireoToolbarApp</name>
    <message>
        <source>Server status</source>
        <translation>Serverstatus</translation>
    </message>
</context>
<context>
    <name>VireoVMController</name>
    <message>
        <source>No address known for %1: start the VM, install the guest agent, or set a host in Settings.</source>
        <translation>Keine Adresse für %1 bekannt: Starten Sie die VM, installieren Sie den Gastagenten oder tragen Sie in den Einstellungen einen Host ein.</translation>
    </message>
    <message>
        <source>No address known for %1 (%2): start the VM, install the guest agent, or set a host in Settings.</source>
        <translation>Keine Adresse für %1 bekannt (%2): Starten Sie die VM, installieren Sie den Gastagenten oder tragen Sie in den Einstellungen einen Host ein.</translation>
    </message>
    <message>
        <source>Could not create SSH launcher: </source>
        <translation>Der SSH-Starter konnte nicht angelegt werden: </translation>
    </message>
    <message>
        <source>Could not open Terminal: </source>
        <translation>Das Terminal konnte nicht geöffnet werden: </translation>
    </message>
    <message>
        <source>Could not open Mailpit: </source>
        <translation>Mailpit konnte nicht geöffnet werden: </translation>
    </message>
    <message>
        <source>Could not open the browser: </source>
        <translation>Der Browser konnte nicht geöffnet werden: </translation>
    </message>
    <message>
        <source>Could not open %1: </source>
        <translation>%1 konnte nicht geöffnet werden: </translation>
    </message>
    <message>
        <source>Could not keep a copy of the unreadable server list, so nothing was saved.</source>
        <translation>Von der unlesbaren Serverliste ließ sich keine Kopie anlegen, daher wurde nichts gesichert.</translation>
    </message>
    <message>
        <source>Unknown power action: </source>
        <translation>Unbekannte Aktion: </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>WebAddress</name>
    <message>
        <source>&quot;%1&quot; with port %2 makes no web address.</source>
        <translation>„%1“ mit Port %2 ergibt keine Webadresse.</translation>
    </message>
</context>
<context>
    <name>Workspace</name>
    <message>
        <source>the request was not understood</source>
        <translation>die Anfrage wurde nicht verstanden</translation>
    </message>
    <message>
        <source>it does not exist</source>
        <translation>es existiert nicht</translation>
    </message>
    <message>
        <source>no program was found to open it</source>
        <translation>es wurde kein Programm zum Öffnen gefunden</translation>
    </message>
    <message>
        <source>the program that should open it failed</source>
        <translation>das Programm, das es öffnen sollte, ist gescheitert</translation>
    </message>
    <message>
        <source>the opener failed</source>
        <translation>das Öffnen ist gescheitert</translation>
    </message>
    <message>
        <source>xdg-open was not found (it comes with xdg-utils)</source>
        <translation>xdg-open wurde nicht gefunden (es gehört zu xdg-utils)</translation>
    </message>
    <message>
        <source>xdg-open could not be started: </source>
        <translation>xdg-open konnte nicht gestartet werden: </translation>
    </message>
    <message>
        <source>xdg-open stopped unexpectedly</source>
        <translation>xdg-open wurde unerwartet beendet</translation>
    </message>
    <message>
        <source>xdg-open ended with status %1 (%2)</source>
        <translation>xdg-open endete mit Status %1 (%2)</translation>
    </message>
    <message>
        <source>No terminal emulator was found (looked for %1).</source>
        <translation>Es wurde kein Terminalprogramm gefunden (gesucht wurde nach %1).</translation>
    </message>
    <message>
        <source>The address could not be handed to the browser</source>
        <translation>Die Adresse konnte nicht an den Browser übergeben werden</translation>
    </message>
    <message>
        <source>Terminal did not answer in time</source>
        <translation>Terminal hat nicht rechtzeitig geantwortet</translation>
    </message>
    <message>
        <source>open ended with status %1</source>
        <translation>open endete mit Status %1</translation>
    </message>
    <message>
        <source>The application could not be started</source>
        <translation>Das Programm konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>Terminal.app could not be found.</source>
        <translation>Terminal.app wurde nicht gefunden.</translation>
    </message>
</context>
<context>
    <name>panel::ConnectionSection</name>
    <message>
        <source>No Virtual Machines</source>
        <translation>Keine virtuellen Maschinen</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Aufheben</translation>
    </message>
    <message>
        <source>Integrate Selected</source>
        <translation>Auswahl einbinden</translation>
    </message>
    <message>
        <source>Looking for virtual machines…</source>
        <translation>Virtuelle Maschinen werden gesucht…</translation>
    </message>
</context>
<context>
    <name>panel::ErrorAlert</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>panel::GroupBlockWidget</name>
    <message>
        <source>Collapse %1</source>
        <translation>%1 zuklappen</translation>
    </message>
    <message>
        <source>Expand %1</source>
        <translation>%1 aufklappen</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Andere</translation>
    </message>
</context>
<context>
    <name>panel::ServerRowWidget</name>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Collapse %1</source>
        <translation>%1 zuklappen</translation>
    </message>
    <message>
        <source>Expand %1</source>
        <translation>%1 aufklappen</translation>
    </message>
</context>
<context>
    <name>panel::Spinner</name>
    <message>
        <source>Discovering</source>
        <translation>Suche läuft</translation>
    </message>
</context>
<context>
    <name>panel::VMRowWidget</name>
    <message>
        <source>· Integrated</source>
        <translation>· Eingebunden</translation>
    </message>
</context>
</TS>
