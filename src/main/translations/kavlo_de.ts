<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="sk_SK">
<context>
    <name>AboutDialog</name>
    <message>
        <source>O aplikácii</source>
        <translation>Über die Anwendung</translation>
    </message>
    <message>
        <source>Informácie o aplikácii</source>
        <translation>Informationen über die Anwendung</translation>
    </message>
    <message>
        <source>Verzia</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Tento produkt môže obsahovať nasledujúce komponenty tretích strán:</source>
        <translation>Dieses Produkt kann die folgenden Komponenten von Drittanbietern enthalten:</translation>
    </message>
    <message>
        <source>Apache XML Security for C++</source>
        <translation>Apache XML Security for C++</translation>
    </message>
    <message>
        <source>libzip</source>
        <translation>libzip</translation>
    </message>
    <message>
        <source>OpenSSL</source>
        <translation>OpenSSL</translation>
    </message>
    <message>
        <source>pacparser</source>
        <translation>pacparser</translation>
    </message>
    <message>
        <source>Qt</source>
        <translation>Qt</translation>
    </message>
    <message>
        <source>SQLite</source>
        <translation>SQLite</translation>
    </message>
    <message>
        <source>xcb</source>
        <translation>xcb</translation>
    </message>
    <message>
        <source>Xerces-C++</source>
        <translation>Xerces-C++</translation>
    </message>
    <message>
        <source>zlib</source>
        <translation>zlib</translation>
    </message>
    <message>
        <source>Zavrieť</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>ArchiveExtractor</name>
    <message>
        <source>Nepodarilo sa vytvoriť adresár &quot;%1&quot;.</source>
        <translation>Der Ordner &quot;%1&quot; konnte nicht erstellt werden.</translation>
    </message>
</context>
<context>
    <name>CancelConfirmationDialog</name>
    <message>
        <source>Prerušenie operácie</source>
        <translation>Vorgang abbrechen</translation>
    </message>
    <message>
        <source>Áno</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Nie</source>
        <translation>Nein</translation>
    </message>
</context>
<context>
    <name>CredentialsDialog</name>
    <message>
        <source>Požadované overenie</source>
        <translation>Authentifizierung erforderlich</translation>
    </message>
    <message>
        <source>Prihlasovacie meno</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Heslo</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Potvrdiť</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Proxy server %1 požaduje zadanie vášho
prihlasovacieho mena a hesla.</source>
        <translation>Der Proxyserver %1 verlangt Ihren
Benutzernamen und Ihr Passwort.</translation>
    </message>
    <message>
        <source>Proxy server %1 požaduje zadanie vášho
prihlasovacieho mena a hesla pre &quot;%2&quot;.</source>
        <translation>Der Proxyserver %1 verlangt Ihren
Benutzernamen und Ihr Passwort für &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>Server %1 požaduje zadanie vášho
prihlasovacieho mena a hesla.</source>
        <translation>Der Server %1 verlangt Ihren
Benutzernamen und Ihr Passwort.</translation>
    </message>
    <message>
        <source>Server %1 požaduje zadanie vášho
prihlasovacieho mena a hesla pre &quot;%2&quot;.</source>
        <translation>Der Server %1 verlangt Ihren
Benutzernamen und Ihr Passwort für &quot;%2&quot;.</translation>
    </message>
</context>
<context>
    <name>Database</name>
    <message>
        <source>Nedostatok voľného miesta na disku.</source>
        <translation>Unzureichender Speicherplatz.</translation>
    </message>
</context>
<context>
    <name>ErrorDialog</name>
    <message>
        <source>Chyba</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Denník</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>FileError</name>
    <message>
        <source>Čítanie zo súboru &quot;%1&quot; zlyhalo.</source>
        <translation>Das Lesen aus der Datei &quot;%1&quot; ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Zápis do súboru &quot;%1&quot; zlyhal.</source>
        <translation>Das Schreiben in die Datei &quot;%1&quot; ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Nepodarilo sa otvoriť súbor &quot;%1&quot;.</source>
        <translation>Datei &quot;%1&quot; konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Nepodarilo sa odstrániť súbor &quot;%1&quot;.</source>
        <translation>Datei &quot;%1&quot; konnte nicht entfernt werden.</translation>
    </message>
    <message>
        <source>Nepodarilo sa premenovať súbor &quot;%1&quot;.</source>
        <translation>Datei &quot;%1&quot; konnte nicht umbenannt werden.</translation>
    </message>
    <message>
        <source>Nepodarilo sa skopírovať súbor &quot;%1&quot;.</source>
        <translation>Datei &quot;%1&quot; konnte nicht kopiert werden.</translation>
    </message>
    <message>
        <source>Práca so súborom &quot;%1&quot; zlyhala.</source>
        <translation>Datei &quot;%1&quot; konnte nicht verarbeitet werden.</translation>
    </message>
    <message>
        <source> Dôvod: Prístup odmietnutý.</source>
        <translation> Grund: Zugriff verweigert.</translation>
    </message>
    <message>
        <source> Dôvod: Súbor alebo adresár nebol nájdený.</source>
        <translation> Grund: Pfad nicht gefunden.</translation>
    </message>
    <message>
        <source> Dôvod: Súbor alebo adresár už existuje.</source>
        <translation> Grund: Pfad existiert bereits.</translation>
    </message>
    <message>
        <source> Dôvod: Neplatný názov súboru alebo adresára.</source>
        <translation> Grund: Ungültiger Datei- oder Verzeichnisname.</translation>
    </message>
    <message>
        <source> Dôvod: Súbor je používaný iným procesom.</source>
        <translation> Grund: Datei wird von einem anderen Prozess verwendet.</translation>
    </message>
    <message>
        <source> Dôvod: Nedostatok voľného miesta.</source>
        <translation> Grund: Nicht genügend Speicherplatz.</translation>
    </message>
    <message>
        <source> Dôvod: Súbor je len na čítanie.</source>
        <translation> Grund: Die Datei ist schreibgeschützt.</translation>
    </message>
</context>
<context>
    <name>GeneralSettingsDialog</name>
    <message>
        <source>Všeobecné nastavenia</source>
        <translation>Allgemeine Einstellungen</translation>
    </message>
    <message>
        <source>Jazyk</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Automatická kontrola dostupnosti aktualizácií</source>
        <translation>Automatische Suche nach Aktualisierungen</translation>
    </message>
    <message>
        <source>Čas</source>
        <translation>Uhrzeit</translation>
    </message>
    <message>
        <source>Deň</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>Nikdy</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Denne</source>
        <translation>Täglich</translation>
    </message>
    <message>
        <source>Týždenne</source>
        <translation>Wöchentlich</translation>
    </message>
    <message>
        <source>Mesačne</source>
        <translation>Monatlich</translation>
    </message>
    <message>
        <source>Pondelok</source>
        <translation>Montag</translation>
    </message>
    <message>
        <source>Utorok</source>
        <translation>Dienstag</translation>
    </message>
    <message>
        <source>Streda</source>
        <translation>Mittwoch</translation>
    </message>
    <message>
        <source>Štvrtok</source>
        <translation>Donnerstag</translation>
    </message>
    <message>
        <source>Piatok</source>
        <translation>Freitag</translation>
    </message>
    <message>
        <source>Sobota</source>
        <translation>Samstag</translation>
    </message>
    <message>
        <source>Nedeľa</source>
        <translation>Sonntag</translation>
    </message>
    <message>
        <source>Ak máte záujem spustiť kontrolu dostupnosti aktualizácií teraz, kliknite na tlačidlo Skontrolovať aktualizácie.</source>
        <translation>Um jetzt nach Aktualisierungen zu suchen, klicken Sie auf Nach Aktualisierungen suchen.</translation>
    </message>
    <message>
        <source>Skontrolovať aktualizácie</source>
        <translation>Nach Aktualisierungen suchen</translation>
    </message>
    <message>
        <source>Zobraziť rozšírené nastavenia</source>
        <translation>Erweiterte Einstellungen anzeigen</translation>
    </message>
    <message>
        <source>Skryť rozšírené nastavenia</source>
        <translation>Erweiterte Einstellungen ausblenden</translation>
    </message>
    <message>
        <source>Zaznamenávať udalosti</source>
        <translation>Ereignisse protokollieren</translation>
    </message>
    <message>
        <source>Otvoriť záznamy</source>
        <translation>Protokolle öffnen</translation>
    </message>
    <message>
        <source>Odstrániť nepotrebné súbory</source>
        <translation>Nicht benötigte Dateien entfernen</translation>
    </message>
    <message>
        <source>Pre nastavenia automatickej ponuky aktualizácií aplikácií pre KEP a spustenie kontroly dostupnosti aktualizácií aplikácií pre KEP si cez ponuku Štart otvorte aplikáciu Lumeno.</source>
        <translation>Um automatische Aktualisierungsangebote für die QES-Anwendungen einzurichten und nach deren Aktualisierungen zu suchen, öffnen Sie die Anwendung Lumeno über das Startmenü.</translation>
    </message>
    <message>
        <source>Uložiť zmeny</source>
        <translation>Änderungen speichern</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Nastavenie jazyka, kontroly aktualizácií a rozšírené nastavenia</source>
        <translation>Sprache, Suche nach Aktualisierungen und erweiterte Einstellungen</translation>
    </message>
    <message>
        <source>Zmena jazyka sa prejaví pri ďalšom spustení aplikácie.</source>
        <translation>Die Änderung der Sprache wird beim nächsten Start der Anwendung wirksam.</translation>
    </message>
    <message>
        <source>Nepodarilo sa vypnúť zaznamenávanie udalostí.</source>
        <translation>Die Ereignisprotokollierung konnte nicht ausgeschaltet werden.</translation>
    </message>
    <message>
        <source>Nepodarilo sa zapnúť zaznamenávanie udalostí.</source>
        <translation>Die Ereignisprotokollierung konnte nicht eingeschaltet werden.</translation>
    </message>
    <message>
        <source>Prebieha odstraňovanie nepotrebných súborov...</source>
        <translation>Nicht benötigte Dateien werden entfernt...</translation>
    </message>
    <message>
        <source>Odstraňovanie nepotrebných súborov</source>
        <translation>Entfernen nicht benötigter Dateien</translation>
    </message>
    <message>
        <source>Odstránenie nepotrebných súborov prebehlo úspešne.</source>
        <translation>Die nicht benötigten Dateien wurden erfolgreich entfernt.</translation>
    </message>
    <message>
        <source>Jeden alebo viac súborov nebolo možné odstrániť.</source>
        <translation>Eine oder mehrere Dateien konnten nicht entfernt werden.</translation>
    </message>
    <message>
        <source>Skúste operáciu vykonať neskôr.</source>
        <translation>Versuchen Sie den Vorgang später erneut.</translation>
    </message>
</context>
<context>
    <name>InfoDialog</name>
    <message>
        <source>Zavrieť</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Denník</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Chyba</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>InstallationManager</name>
    <message>
        <source>Prebieha inštalácia produktu %1...</source>
        <translation>Produkt %1 wird installiert...</translation>
    </message>
    <message>
        <source>Čakanie na ukončenie inej inštalácie.</source>
        <translation>Warten auf den Abschluss einer anderen Installation.</translation>
    </message>
    <message>
        <source>Príprava inštalácie.</source>
        <translation>Installation wird vorbereitet.</translation>
    </message>
    <message>
        <source>Súbor &quot;%1&quot; je poškodený.</source>
        <translation>Die Datei &quot;%1&quot; ist beschädigt.</translation>
    </message>
    <message>
        <source>Produkt &quot;%1&quot; nemožno nainštalovať: jeho identifikátor nie je platný.</source>
        <translation>Das Produkt &quot;%1&quot; kann nicht installiert werden: seine Kennung ist ungültig.</translation>
    </message>
    <message>
        <source>Popisný súbor produktu neuvádza kontrolný súčet archívu &quot;%1&quot;.</source>
        <translation>Der Produktdeskriptor nennt keine Prüfsumme für das Archiv &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Sťahovanie archívu &quot;%1&quot;.</source>
        <translation>Archiv &quot;%1&quot; wird heruntegeladen.</translation>
    </message>
    <message>
        <source>Nepodarilo sa otvoriť súbor &quot;%1&quot;.</source>
        <translation>Datei &quot;%1&quot; konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Rozbaľovanie archívu &quot;%1&quot;.</source>
        <translation>Archiv &quot;%1&quot; wird extrahiert.</translation>
    </message>
    <message>
        <source>Nepodarilo sa rozbaliť archív &quot;%1&quot;</source>
        <translation>Archiv &quot;%1&quot; konnte nicht extrahiert werden</translation>
    </message>
    <message>
        <source>Skontrolujte miesto na disku.</source>
        <translation>Überprüfen Sie Ihren Speicherplatz.</translation>
    </message>
    <message>
        <source>Inštalácia produktu úspešne ukončená.</source>
        <translation>Installation des Produkts erfolgreich abgeschlossen.</translation>
    </message>
    <message>
        <source>Nepodarilo sa odstrániť adresár &quot;%1&quot;.</source>
        <translation>Verzeichnis &quot;%1&quot; konnte nicht gelöscht werden.</translation>
    </message>
    <message>
        <source>Prebieha odstraňovanie nepotrebných súborov...</source>
        <translation>Nicht benötigte Dateien werden entfernt...</translation>
    </message>
    <message>
        <source>Odstraňovanie nepoužívaných produktov...</source>
        <translation>Nicht verwendete Produkte werden entfernt...</translation>
    </message>
    <message>
        <source>Odstraňovanie dočasných súborov...</source>
        <translation>Temporäre Dateien werden entfernt...</translation>
    </message>
    <message>
        <source>Odstraňovanie neplatných odkazov na aplikácie...</source>
        <translation>Ungültige Anwendungsverknüpfungen werden entfernt...</translation>
    </message>
    <message>
        <source>Prebieha odinštalácia produktov...</source>
        <translation>Produkte werden deinstalliert...</translation>
    </message>
</context>
<context>
    <name>InstallerWindow</name>
    <message>
        <source>Preštudoval(a) som si informácie na uvedených linkách a súhlasím s licenčnými podmienkami
a inštaláciou produktu</source>
        <translation>Ich habe die Informationen unter den angegebenen Links gelesen und stimme den Lizenzbedingungen
und der Installation des Produkts zu</translation>
    </message>
    <message>
        <source>Jazyk:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Odinštalovať</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>Inštalovať</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Ukončiť</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Slovenčina</source>
        <translatorcomment>untranslated</translatorcomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English</source>
        <translatorcomment>untranslated</translatorcomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Priebeh odinštalácie</source>
        <translation>Fortschritt der Deinstallation</translation>
    </message>
    <message>
        <source>Do vášho počítača bude nainštalovaná aplikácia Kavlo 2, ktorá slúži na vytvorenie spojenia a zabezpečenie komunikácie medzi web stránkou internetového prehliadača a komponentami pre kvalifikovaný elektronický podpis (KEP), ktoré sú integrované v rámci portálových riešení informačných systémov orgánov verejnej moci.</source>
        <translation>Auf Ihrem Computer wird die Anwendung Kavlo 2 installiert. Sie verbindet die Webseite in Ihrem Internetbrowser mit den Komponenten für die qualifizierte elektronische Signatur (QES), die in die Portallösungen der Informationssysteme öffentlicher Stellen integriert sind, und sichert deren Kommunikation.</translation>
    </message>
    <message>
        <source>Predtým, ako budete pokračovať v inštalácii, preštudujte si prosím podrobne nasledujúce informácie:</source>
        <translation>Bevor Sie mit der Installation fortfahren, lesen Sie bitte die folgenden Informationen sorgfältig:</translation>
    </message>
    <message>
        <source>Licenčné podmienky aplikácie Sarvik/XAdES:</source>
        <translation>Lizenzbedingungen der Anwendung Sarvik/XAdES:</translation>
    </message>
    <message>
        <source>Užitočné informácie pred inštaláciou produktov pre KEP:</source>
        <translation>Nützliche Informationen vor der Installation von Produkten für die QES:</translation>
    </message>
    <message>
        <source>Príprava...</source>
        <translation>Vorbereitung...</translation>
    </message>
    <message>
        <source>Priebeh inštalácie</source>
        <translation>Fortschritt der Installation</translation>
    </message>
    <message>
        <source>Odinštalácia prebehla úspešne</source>
        <translation>Deinstallation erfolgreich abgeschlossen</translation>
    </message>
    <message>
        <source>Inštalácia prebehla úspešne</source>
        <translation>Installation erfolgreich abgeschlossen</translation>
    </message>
    <message>
        <source>Pri odinštalácii sa vyskytli problémy. Vyriešte ich a spustite odinštaláciu znova.


Popis chyby:
</source>
        <translation>Bei der Deinstallation sind Probleme aufgetreten. Beheben Sie sie und starten Sie die Deinstallation erneut.


Fehlerbeschreibung:
</translation>
    </message>
    <message>
        <source>Pri inštalácii sa vyskytli problémy. Vyriešte ich a spustite inštaláciu znova.


Popis chyby:
</source>
        <translation>Bei der Installation sind Probleme aufgetreten. Beheben Sie sie und starten Sie die Installation erneut.


Fehlerbeschreibung:
</translation>
    </message>
    <message>
        <source>Odinštalácia zlyhala</source>
        <translation>Deinstallation fehlgeschlagen</translation>
    </message>
    <message>
        <source>Inštalácia zlyhala</source>
        <translation>Installation fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>InstallerWorker</name>
    <message>
        <source>Kopírovanie súborov...</source>
        <translation>Dateien werden kopiert...</translation>
    </message>
    <message>
        <source>Inštalátor nebol spustený z balíka aplikácie Kavlo 2.</source>
        <translation>Das Installationsprogramm wurde nicht aus dem Anwendungspaket von Kavlo 2 gestartet.</translation>
    </message>
    <message>
        <source>Spustite inštaláciu z pôvodného balíka aplikácie.</source>
        <translation>Starten Sie die Installation aus dem ursprünglichen Anwendungspaket.</translation>
    </message>
    <message>
        <source>Odinštalovanie predchádzajúcej inštalácie...</source>
        <translation>Die vorherige Installation wird deinstalliert...</translation>
    </message>
    <message>
        <source>Odstraňovanie predchádzajúcej inštalácie...</source>
        <translation>Die vorherige Installation wird entfernt...</translation>
    </message>
    <message>
        <source>Registrácia aplikácie...</source>
        <translation>Die Anwendung wird registriert...</translation>
    </message>
    <message>
        <source>Odinštalovanie aplikácie Kavlo 2...</source>
        <translation>Kavlo 2 wird deinstalliert...</translation>
    </message>
    <message>
        <source>Odstraňovanie aplikácie Kavlo 2...</source>
        <translation>Kavlo 2 wird entfernt...</translation>
    </message>
</context>
<context>
    <name>LaunchConfirmationDialog</name>
    <message>
        <source>Spustenie aplikácie</source>
        <translation>Anwendung starten</translation>
    </message>
    <message>
        <source>Vyberte vami preferovanú aplikáciu na spustenie</source>
        <translation>Wählen Sie die Anwendung, die gestartet werden soll</translation>
    </message>
    <message>
        <source>Zapamätať voľbu aplikácie</source>
        <translation>Auswahl der Anwendung merken</translation>
    </message>
    <message>
        <source>Zobrazit viac informácií</source>
        <translation>Mehr Informationen anzeigen</translation>
    </message>
    <message>
        <source>Skryť viac informácií</source>
        <translation>Weniger Informationen anzeigen</translation>
    </message>
    <message>
        <source>Denník</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Nainštalovať a spustiť</source>
        <translation>Installieren und starten</translation>
    </message>
    <message>
        <source>Spustiť offline</source>
        <translation>Offline starten</translation>
    </message>
    <message>
        <source>Spustiť</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&lt;Neznáme&gt;</source>
        <translation>&lt;Unbekannt&gt;</translation>
    </message>
    <message>
        <source>(odporúčané)</source>
        <translation>(empfohlen)</translation>
    </message>
    <message>
        <source>(%1, odporúčané)</source>
        <translation>(%1, empfohlen)</translation>
    </message>
    <message>
        <source>Chcete spustiť nasledovnú aplikáciu?</source>
        <translation>Möchten Sie die folgende Anwendung starten?</translation>
    </message>
    <message>
        <source>Viac sa nepýtať</source>
        <translation>Nicht mehr fragen</translation>
    </message>
    <message>
        <source>Názov</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Verzia</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Umiestnenie</source>
        <translation>Speicherort</translation>
    </message>
    <message>
        <source>Vydavateľ</source>
        <translation>Herausgeber</translation>
    </message>
    <message>
        <source>lokálne</source>
        <translation>lokal</translation>
    </message>
</context>
<context>
    <name>LaunchControllerWorker</name>
    <message>
        <source>Nepodarilo sa spustiť aplikáciu.</source>
        <translation>Anwendung konnte nicht ausgeführt werden.</translation>
    </message>
    <message>
        <source>Inštalácia aplikácie zlyhala.</source>
        <translation>Die Installation der Anwendung ist fehlgeschlagen.</translation>
    </message>
</context>
<context>
    <name>Logger</name>
    <message>
        <source>Chyba</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Nastala závažná chyba, aplikácia bude ukončená.</source>
        <translation>Ein kritischer Fehler ist aufgetreten, Anwendung wird beendet.</translation>
    </message>
</context>
<context>
    <name>LogsDialog</name>
    <message>
        <source>Zavrieť</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Denník</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Kopírovať do schránky</source>
        <translation>In die Zwischenablage kopieren</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Nezobrazovať nepotrebné GUI okná.</source>
        <translation>Keine unnötigen GUI-Fenster anzeigen.</translation>
    </message>
    <message>
        <source>Vykonať registráciu aplikácie Kavlo 2.</source>
        <translation>Die Anwendung Kavlo 2 registrieren.</translation>
    </message>
    <message>
        <source>Vykonať odregistráciu aplikácie Kavlo 2.</source>
        <translation>Die Registrierung der Anwendung Kavlo 2 aufheben.</translation>
    </message>
    <message>
        <source>Vykonať registráciu alebo odregistráciu pre všetkých používateľov namiesto pre aktuálneho používateľa.</source>
        <translation>Für alle Benutzer statt für den aktuellen Benutzer registrieren oder die Registrierung aufheben.</translation>
    </message>
    <message>
        <source>Nastaviť jazyk aplikácie Kavlo 2 na &lt;locale&gt;.</source>
        <translation>Die Sprache der Anwendung Kavlo 2 auf &lt;locale&gt; setzen.</translation>
    </message>
    <message>
        <source>Skontrolovať aktualizácie aplikácie Kavlo 2.</source>
        <translation>Nach Aktualisierungen der Anwendung Kavlo 2 suchen.</translation>
    </message>
    <message>
        <source>Odinštalovať aplikáciu Kavlo 2.</source>
        <translation>Die Anwendung Kavlo 2 deinstallieren.</translation>
    </message>
    <message>
        <source>Vykoná operáciu v textovom režime.</source>
        <translation>Führt den Vorgang im Textmodus aus.</translation>
    </message>
    <message>
        <source>Nainštaluje aplikáciu Kavlo 2.</source>
        <translation>Installiert die Anwendung Kavlo 2.</translation>
    </message>
    <message>
        <source>URI aplikácií</source>
        <translation>URIs der Anwendungen</translation>
    </message>
    <message>
        <source>Oddeľovač argumentov aplikácie</source>
        <translation>Trennzeichen der Anwendungsargumente</translation>
    </message>
    <message>
        <source>Argumenty aplikácie</source>
        <translation>Anwendungsargumente</translation>
    </message>
    <message>
        <source>Spustenie aplikácie</source>
        <translation>Anwendung starten</translation>
    </message>
    <message>
        <source>Nie sú dostupné žiadne vhodné aplikácie na spustenie.</source>
        <translation>Es ist keine geeignete Anwendung zum Starten verfügbar.</translation>
    </message>
    <message>
        <source>Aplikácia neočakávane skončila.</source>
        <translation>Die Anwendung wurde unerwartet beendet.</translation>
    </message>
    <message>
        <source>Nepodarilo sa nainštalovať alebo spustiť aplikáciu.</source>
        <translation>Die Anwendung konnte nicht installiert oder gestartet werden.</translation>
    </message>
    <message>
        <source>V prípade pretrvávajúcej chyby kontaktujte technickú podporu.</source>
        <translation>Wenn der Fehler weiterhin auftritt, wenden Sie sich an den technischen Support.</translation>
    </message>
    <message>
        <source>Aktualizácia aplikácie</source>
        <translation>Aktualisierung der Anwendung</translation>
    </message>
    <message>
        <source>Chcete naozaj prerušiť aktualizáciu produktu Kavlo 2?</source>
        <translation>Möchten Sie die Aktualisierung von Kavlo 2 wirklich abbrechen?</translation>
    </message>
    <message>
        <source>Kontrola aktualizácie</source>
        <translation>Suche nach Aktualisierungen</translation>
    </message>
    <message>
        <source>&lt;div&gt;Máte nainštalovanú &lt;b&gt;najnovšiu verziu&lt;/b&gt; aplikácie Kavlo 2.&lt;/div&gt;</source>
        <translation>&lt;div&gt;Sie haben die &lt;b&gt;neueste Version&lt;/b&gt; von Kavlo 2 installiert.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Inštalácia aktualizácie</source>
        <translation>Installation der Aktualisierung</translation>
    </message>
    <message>
        <source>&lt;div&gt;Inštalácia aktualizácie aplikácie Kavlo 2 bola &lt;b&gt;úspešne dokončená.&lt;/b&gt;&lt;/div&gt;</source>
        <translation>&lt;div&gt;Die Aktualisierung von Kavlo 2 wurde &lt;b&gt;erfolgreich installiert.&lt;/b&gt;&lt;/div&gt;</translation>
    </message>
    <message>
        <source>&lt;div&gt;Inštalácia aktualizácie aplikácie Kavlo 2 bola &lt;b&gt;prerušená.&lt;/b&gt; Proces aktualizácie prosím zopakujte.&lt;/div&gt;</source>
        <translation>&lt;div&gt;Die Installation der Aktualisierung von Kavlo 2 wurde &lt;b&gt;abgebrochen.&lt;/b&gt; Bitte wiederholen Sie die Aktualisierung.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Počas inštalácie aktualizácie aplikácie Kavlo 2 sa vyskytla chyba.</source>
        <translation>Bei der Installation der Aktualisierung von Kavlo 2 ist ein Fehler aufgetreten.</translation>
    </message>
    <message>
        <source>Zopakovať kontrolu</source>
        <translation>Erneut prüfen</translation>
    </message>
</context>
<context>
    <name>NetworkSettingsDialog</name>
    <message>
        <source>Sieťové nastavenia</source>
        <translation>Netzwerkeinstellungen</translation>
    </message>
    <message>
        <source>Nastavenia prístupu k sieti Internet</source>
        <translation>Einstellungen für den Zugang zum Internet</translation>
    </message>
    <message>
        <source>Automatická detekcia</source>
        <translation>Automatische Erkennung</translation>
    </message>
    <message>
        <source>Priame spojenie</source>
        <translation>Direkte Verbindung</translation>
    </message>
    <message>
        <source>Manuálne nastavenie proxy servera</source>
        <translation>Manuelle Proxyserver-Einstellungen</translation>
    </message>
    <message>
        <source>Proxy server</source>
        <translation>Proxyserver</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Nepoužívať proxy pre</source>
        <translation>Kein Proxy für</translation>
    </message>
    <message>
        <source>Automatická konfigurácia proxy pomocou súboru PAC</source>
        <translation>Automatische Proxykonfiguration mit einer PAC-Datei</translation>
    </message>
    <message>
        <source>Umiestnenie súboru</source>
        <translation>Speicherort der Datei</translation>
    </message>
    <message>
        <source>Uložiť zmeny</source>
        <translation>Änderungen speichern</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Načítava sa súbor automatickej konfigurácie proxy...</source>
        <translation>Die Datei für die automatische Proxy-Konfiguration wird geladen...</translation>
    </message>
</context>
<context>
    <name>ProductDetailDialog</name>
    <message>
        <source>Umiestnenie produktu</source>
        <translation>Speicherort des Produkts</translation>
    </message>
    <message>
        <source>Názov produktu:</source>
        <translation>Produktname:</translation>
    </message>
    <message>
        <source>Umiestnenie:</source>
        <translation>Speicherort:</translation>
    </message>
    <message>
        <source>Kopírovať umiestnenie</source>
        <translation>Speicherort kopieren</translation>
    </message>
    <message>
        <source>Zavrieť</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>ProductSettingsDialog</name>
    <message>
        <source>Produkty</source>
        <translation>Produkte</translation>
    </message>
    <message>
        <source>Prehľad a nastavenie produktov</source>
        <translation>Übersicht und Einstellungen der Produkte</translation>
    </message>
    <message>
        <source>Zrušiť automatické spúšťanie aplikácií</source>
        <translation>Automatischen Start der Anwendungen aufheben</translation>
    </message>
    <message>
        <source>Odinštalovať všetko</source>
        <translation>Alles deinstallieren</translation>
    </message>
    <message>
        <source>Zavrieť</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Názov</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Verzia</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Umiestnenie</source>
        <translation>Speicherort</translation>
    </message>
    <message>
        <source>Vydavateľ</source>
        <translation>Herausgeber</translation>
    </message>
    <message>
        <source>lokálne</source>
        <translation>lokal</translation>
    </message>
    <message>
        <source>Viac</source>
        <translation>Mehr</translation>
    </message>
    <message>
        <source>Menej</source>
        <translation>Weniger</translation>
    </message>
    <message>
        <source>Otvoriť</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Odinštalovať</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>Spustenie aplikácie</source>
        <translation>Start der Anwendung</translation>
    </message>
    <message>
        <source>Aplikáciu sa nepodarilo spustiť</source>
        <translation>Die Anwendung konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>Odinštalácia produktu</source>
        <translation>Deinstallation des Produkts</translation>
    </message>
    <message>
        <source>Produkt nebolo možné odinštalovať. Pravdepodobne je stále používaný.</source>
        <translation>Das Produkt konnte nicht deinstalliert werden. Es wird wahrscheinlich noch verwendet.</translation>
    </message>
    <message>
        <source>Skúste operáciu vykonať neskôr.</source>
        <translation>Versuchen Sie den Vorgang später erneut.</translation>
    </message>
    <message>
        <source>Odinštalácia produktu prebehla úspešne.</source>
        <translation>Das Produkt wurde erfolgreich deinstalliert.</translation>
    </message>
    <message>
        <source>Odinštalácia produktov</source>
        <translation>Deinstallation der Produkte</translation>
    </message>
    <message>
        <source>Odinštalácia produktov prebehla úspešne.</source>
        <translation>Die Produkte wurden erfolgreich deinstalliert.</translation>
    </message>
    <message>
        <source>Jeden alebo viac produktov nebolo možné odinštalovať. Pravdepodobne sú stále používané.</source>
        <translation>Ein oder mehrere Produkte konnten nicht deinstalliert werden. Sie werden wahrscheinlich noch verwendet.</translation>
    </message>
    <message>
        <source>Nastavenia automatického spúšťania</source>
        <translation>Einstellungen des automatischen Starts</translation>
    </message>
    <message>
        <source>Nastavenia automatického spúšťania aplikácií boli zrušené.</source>
        <translation>Die Einstellungen des automatischen Starts der Anwendungen wurden aufgehoben.</translation>
    </message>
    <message>
        <source>Umiestnenie produktu</source>
        <translation type="vanished">Speicherort des Produkts</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Prebieha rušenie operácie...</source>
        <translation>Der Vorgang wird abgebrochen...</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Aktuálny priebeh:</source>
        <translation>Aktueller Fortschritt:</translation>
    </message>
    <message>
        <source>Celkový priebeh:</source>
        <translation>Gesamtfortschritt:</translation>
    </message>
    <message>
        <source>Aktualizácia aplikácie Kavlo 2</source>
        <translation>Aktualisierung von Kavlo 2</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Nastavenia</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Kategórie nastavení</source>
        <translation>Kategorien der Einstellungen</translation>
    </message>
    <message>
        <source>


Nastavenie
produktov</source>
        <translation>


Produkt-
einstellungen</translation>
    </message>
    <message>
        <source>


Všeobecné
nastavenia</source>
        <translation>


Allgemeine
Einstellungen</translation>
    </message>
    <message>
        <source>


Sieťové
nastavenia</source>
        <translation>


Netzwerk-
einstellungen</translation>
    </message>
    <message>
        <source>


Informácie
o aplikácii</source>
        <translation>


Über die
Anwendung</translation>
    </message>
    <message>
        <source>Zavrieť</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>UpdateConfirmationDialog</name>
    <message>
        <source>Chcete nainštalovať novú verziu aplikácie Kavlo 2?</source>
        <translation>Möchten Sie die neue Version von Kavlo 2 installieren?</translation>
    </message>
    <message>
        <source>Názov aplikácie:</source>
        <translation>Name der Anwendung:</translation>
    </message>
    <message>
        <source>Umiestnenie:</source>
        <translation>Speicherort:</translation>
    </message>
    <message>
        <source>Nainštalovaná verzia:</source>
        <translation>Installierte Version:</translation>
    </message>
    <message>
        <source>Nová verzia:</source>
        <translation>Neue Version:</translation>
    </message>
    <message>
        <source>Poznámky k vydaniu:</source>
        <translation>Versionshinweise:</translation>
    </message>
    <message>
        <source>Aktualizovať</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Aktualizovať neskôr</source>
        <translation>Später aktualisieren</translation>
    </message>
    <message>
        <source>Podrobnosti o novej verzii aplikácie</source>
        <translation>Details zur neuen Version</translation>
    </message>
</context>
<context>
    <name>UpdateControllerWorker</name>
    <message>
        <source>Prebieha aktualizácia produktu Kavlo 2...</source>
        <translation>Kavlo 2 wird aktualisiert...</translation>
    </message>
    <message>
        <source>Súbor &quot;%1&quot; je poškodený.</source>
        <translation>Die Datei &quot;%1&quot; ist beschädigt.</translation>
    </message>
</context>
<context>
    <name>Utils</name>
    <message>
        <source>Nepodarilo sa spustiť program &quot;%1&quot;. Skontrolujte, či je nainštalovaný.</source>
        <translation>Programm „%1“ konnte nicht ausgeführt werden. Überprüfen Sie, ob das Programm installiert ist.</translation>
    </message>
</context>
<context>
    <name>VexoFile</name>
    <message>
        <source>Kontrola vydavateľa aplikácie zlyhala.</source>
        <translation>Herausgeber der Anwendung konnte nicht verifiziert werden.</translation>
    </message>
</context>
<context>
    <name>VexoLauncher</name>
    <message>
        <source>Aplikáciu nie je možné nainštalovať, pretože nie sú splnené všetky systémové požiadavky.</source>
        <translation>Die Anwendung kann nicht installiert werden, weil einige Systemanforderungen nicht erfüllt sind.</translation>
    </message>
    <message>
        <source>Pri kontrole dostupnosti aktualizácie aplikácie nastala chyba.</source>
        <translation>Bei der Verfügbarkeitsprüfung des Anwendungsupdates ist ein Fehler aufgetreten.</translation>
    </message>
    <message>
        <source>Nepodarilo sa zistiť, či je aplikácia nainštalovaná.</source>
        <translation>Es konnte nicht festgestellt werden, ob die Anwendung installiert ist.</translation>
    </message>
    <message>
        <source>
Dôvod: </source>
        <translation>
Grund: </translation>
    </message>
</context>
<context>
    <name>VexoManager</name>
    <message>
        <source>Nepodarilo sa otvoriť súbor &quot;%1&quot;.</source>
        <translation>Datei &quot;%1&quot; konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Súbor &quot;%1&quot; je poškodený.</source>
        <translation>Die Datei &quot;%1&quot; ist beschädigt.</translation>
    </message>
    <message>
        <source>Skontrolujte svoje pripojenie na internet, prípadne proxy nastavenia v nastaveniach aplikácie
Kavlo 2 v časti Sieťové nastavenia, alebo skontrolujte miesto na disku.</source>
        <translatorcomment>untranslated</translatorcomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WaitingDialog</name>
    <message>
        <source>Čakajte, prosím...</source>
        <translation>Bitte warten...</translation>
    </message>
</context>
</TS>
