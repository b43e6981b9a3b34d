<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="sk_SK">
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
