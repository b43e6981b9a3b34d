<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="sk_SK">
<context>
    <name>AboutDialog</name>
    <message>
        <source>O aplikácii</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Informácie o aplikácii</source>
        <translation>Information about the application</translation>
    </message>
    <message>
        <source>Verzia</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Tento produkt môže obsahovať nasledujúce komponenty tretích strán:</source>
        <translation>This product may contain the following third-party components:</translation>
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
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ArchiveExtractor</name>
    <message>
        <source>Nepodarilo sa vytvoriť adresár &quot;%1&quot;.</source>
        <translation>Could not create the folder &quot;%1&quot;.</translation>
    </message>
</context>
<context>
    <name>CancelConfirmationDialog</name>
    <message>
        <source>Prerušenie operácie</source>
        <translation>Cancel operation</translation>
    </message>
    <message>
        <source>Áno</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Nie</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>CredentialsDialog</name>
    <message>
        <source>Požadované overenie</source>
        <translation>Authentication required</translation>
    </message>
    <message>
        <source>Prihlasovacie meno</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Heslo</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Potvrdiť</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Proxy server %1 požaduje zadanie vášho
prihlasovacieho mena a hesla.</source>
        <translation>Proxy server %1 requires your
user name and password.</translation>
    </message>
    <message>
        <source>Proxy server %1 požaduje zadanie vášho
prihlasovacieho mena a hesla pre &quot;%2&quot;.</source>
        <translation>Proxy server %1 requires your
user name and password for &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>Server %1 požaduje zadanie vášho
prihlasovacieho mena a hesla.</source>
        <translation>Server %1 requires your
user name and password.</translation>
    </message>
    <message>
        <source>Server %1 požaduje zadanie vášho
prihlasovacieho mena a hesla pre &quot;%2&quot;.</source>
        <translation>Server %1 requires your
user name and password for &quot;%2&quot;.</translation>
    </message>
</context>
<context>
    <name>Database</name>
    <message>
        <source>Nedostatok voľného miesta na disku.</source>
        <translation>Insufficient disk space.</translation>
    </message>
</context>
<context>
    <name>ErrorDialog</name>
    <message>
        <source>Chyba</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Denník</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>FileError</name>
    <message>
        <source>Čítanie zo súboru &quot;%1&quot; zlyhalo.</source>
        <translation>Reading from file &quot;%1&quot; failed.</translation>
    </message>
    <message>
        <source>Zápis do súboru &quot;%1&quot; zlyhal.</source>
        <translation>Writing to file &quot;%1&quot; failed.</translation>
    </message>
    <message>
        <source>Nepodarilo sa otvoriť súbor &quot;%1&quot;.</source>
        <translation>Could not open file &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Nepodarilo sa odstrániť súbor &quot;%1&quot;.</source>
        <translation>Could not remove file &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Nepodarilo sa premenovať súbor &quot;%1&quot;.</source>
        <translation>Could not rename file &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Nepodarilo sa skopírovať súbor &quot;%1&quot;.</source>
        <translation>Could not copy file &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Práca so súborom &quot;%1&quot; zlyhala.</source>
        <translation>Could not process file &quot;%1&quot;.</translation>
    </message>
    <message>
        <source> Dôvod: Prístup odmietnutý.</source>
        <translation> Reason: Access denied.</translation>
    </message>
    <message>
        <source> Dôvod: Súbor alebo adresár nebol nájdený.</source>
        <translation> Reason: Path not found.</translation>
    </message>
    <message>
        <source> Dôvod: Súbor alebo adresár už existuje.</source>
        <translation> Reason: Path already exists.</translation>
    </message>
    <message>
        <source> Dôvod: Neplatný názov súboru alebo adresára.</source>
        <translation> Reason: Invalid filename.</translation>
    </message>
    <message>
        <source> Dôvod: Súbor je používaný iným procesom.</source>
        <translation> Reason: File is used by another process.</translation>
    </message>
    <message>
        <source> Dôvod: Nedostatok voľného miesta.</source>
        <translation> Reason: Not enough disk space.</translation>
    </message>
    <message>
        <source> Dôvod: Súbor je len na čítanie.</source>
        <translation> Reason: File is set to read-only.</translation>
    </message>
</context>
<context>
    <name>GeneralSettingsDialog</name>
    <message>
        <source>Všeobecné nastavenia</source>
        <translation>General settings</translation>
    </message>
    <message>
        <source>Jazyk</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Automatická kontrola dostupnosti aktualizácií</source>
        <translation>Automatic check for updates</translation>
    </message>
    <message>
        <source>Čas</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Deň</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>Nikdy</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>Denne</source>
        <translation>Daily</translation>
    </message>
    <message>
        <source>Týždenne</source>
        <translation>Weekly</translation>
    </message>
    <message>
        <source>Mesačne</source>
        <translation>Monthly</translation>
    </message>
    <message>
        <source>Pondelok</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Utorok</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Streda</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Štvrtok</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Piatok</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Sobota</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Nedeľa</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Ak máte záujem spustiť kontrolu dostupnosti aktualizácií teraz, kliknite na tlačidlo Skontrolovať aktualizácie.</source>
        <translation>To check for updates now, click Check for updates.</translation>
    </message>
    <message>
        <source>Skontrolovať aktualizácie</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Zobraziť rozšírené nastavenia</source>
        <translation>Show advanced settings</translation>
    </message>
    <message>
        <source>Skryť rozšírené nastavenia</source>
        <translation>Hide advanced settings</translation>
    </message>
    <message>
        <source>Zaznamenávať udalosti</source>
        <translation>Log events</translation>
    </message>
    <message>
        <source>Otvoriť záznamy</source>
        <translation>Open logs</translation>
    </message>
    <message>
        <source>Odstrániť nepotrebné súbory</source>
        <translation>Remove unneeded files</translation>
    </message>
    <message>
        <source>Pre nastavenia automatickej ponuky aktualizácií aplikácií pre KEP a spustenie kontroly dostupnosti aktualizácií aplikácií pre KEP si cez ponuku Štart otvorte aplikáciu Lumeno.</source>
        <translation>To set up automatic update offers for the QES applications and to check for their updates, open the Lumeno application from the Start menu.</translation>
    </message>
    <message>
        <source>Uložiť zmeny</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Nastavenie jazyka, kontroly aktualizácií a rozšírené nastavenia</source>
        <translation>Language, update checks and advanced settings</translation>
    </message>
    <message>
        <source>Zmena jazyka sa prejaví pri ďalšom spustení aplikácie.</source>
        <translation>The language change takes effect the next time the application starts.</translation>
    </message>
    <message>
        <source>Nepodarilo sa vypnúť zaznamenávanie udalostí.</source>
        <translation>Event logging could not be turned off.</translation>
    </message>
    <message>
        <source>Nepodarilo sa zapnúť zaznamenávanie udalostí.</source>
        <translation>Event logging could not be turned on.</translation>
    </message>
    <message>
        <source>Prebieha odstraňovanie nepotrebných súborov...</source>
        <translation>Removing unneeded files...</translation>
    </message>
    <message>
        <source>Odstraňovanie nepotrebných súborov</source>
        <translation>Removing unneeded files</translation>
    </message>
    <message>
        <source>Odstránenie nepotrebných súborov prebehlo úspešne.</source>
        <translation>The unneeded files were removed successfully.</translation>
    </message>
    <message>
        <source>Jeden alebo viac súborov nebolo možné odstrániť.</source>
        <translation>One or more files could not be removed.</translation>
    </message>
    <message>
        <source>Skúste operáciu vykonať neskôr.</source>
        <translation>Try the operation again later.</translation>
    </message>
</context>
<context>
    <name>InfoDialog</name>
    <message>
        <source>Zavrieť</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Denník</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Chyba</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>InstallationManager</name>
    <message>
        <source>Prebieha inštalácia produktu %1...</source>
        <translation>Installing product %1...</translation>
    </message>
    <message>
        <source>Čakanie na ukončenie inej inštalácie.</source>
        <translation>Waiting for completion of another installation.</translation>
    </message>
    <message>
        <source>Príprava inštalácie.</source>
        <translation>Preparing installation.</translation>
    </message>
    <message>
        <source>Súbor &quot;%1&quot; je poškodený.</source>
        <translation>The file &quot;%1&quot; is corrupt.</translation>
    </message>
    <message>
        <source>Produkt &quot;%1&quot; nemožno nainštalovať: jeho identifikátor nie je platný.</source>
        <translation>The product &quot;%1&quot; cannot be installed: its identifier is not valid.</translation>
    </message>
    <message>
        <source>Popisný súbor produktu neuvádza kontrolný súčet archívu &quot;%1&quot;.</source>
        <translation>The product descriptor names no checksum for the archive &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Sťahovanie archívu &quot;%1&quot;.</source>
        <translation>Downloading archive &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Nepodarilo sa otvoriť súbor &quot;%1&quot;.</source>
        <translation>Could not open file &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Rozbaľovanie archívu &quot;%1&quot;.</source>
        <translation>Extracting archive &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Nepodarilo sa rozbaliť archív &quot;%1&quot;</source>
        <translation>Could not extract archive &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Skontrolujte miesto na disku.</source>
        <translation>Check your disk space.</translation>
    </message>
    <message>
        <source>Inštalácia produktu úspešne ukončená.</source>
        <translation>Installation of product completed successfully.</translation>
    </message>
    <message>
        <source>Nepodarilo sa odstrániť adresár &quot;%1&quot;.</source>
        <translation>Could not delete directory &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Prebieha odstraňovanie nepotrebných súborov...</source>
        <translation>Removing unneeded files...</translation>
    </message>
    <message>
        <source>Odstraňovanie nepoužívaných produktov...</source>
        <translation>Removing unused products...</translation>
    </message>
    <message>
        <source>Odstraňovanie dočasných súborov...</source>
        <translation>Removing temporary files...</translation>
    </message>
    <message>
        <source>Odstraňovanie neplatných odkazov na aplikácie...</source>
        <translation>Removing invalid application shortcuts...</translation>
    </message>
    <message>
        <source>Prebieha odinštalácia produktov...</source>
        <translation>Uninstalling products...</translation>
    </message>
</context>
<context>
    <name>InstallerWindow</name>
    <message>
        <source>Preštudoval(a) som si informácie na uvedených linkách a súhlasím s licenčnými podmienkami
a inštaláciou produktu</source>
        <translation>I have studied the information at the links above and I agree with the licence terms
and the installation of the product</translation>
    </message>
    <message>
        <source>Jazyk:</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>Odinštalovať</source>
        <translation>Uninstall</translation>
    </message>
    <message>
        <source>Inštalovať</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>Ukončiť</source>
        <translation>Quit</translation>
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
        <translation>Uninstallation progress</translation>
    </message>
    <message>
        <source>Do vášho počítača bude nainštalovaná aplikácia Kavlo 2, ktorá slúži na vytvorenie spojenia a zabezpečenie komunikácie medzi web stránkou internetového prehliadača a komponentami pre kvalifikovaný elektronický podpis (KEP), ktoré sú integrované v rámci portálových riešení informačných systémov orgánov verejnej moci.</source>
        <translation>The Kavlo 2 application will be installed on your computer. It connects the web page in your internet browser with the components for qualified electronic signatures (QES) that are integrated into the portal solutions of the information systems of public authorities, and secures their communication.</translation>
    </message>
    <message>
        <source>Predtým, ako budete pokračovať v inštalácii, preštudujte si prosím podrobne nasledujúce informácie:</source>
        <translation>Before you continue with the installation, please study the following information carefully:</translation>
    </message>
    <message>
        <source>Licenčné podmienky aplikácie Sarvik/XAdES:</source>
        <translation>Licence terms of the Sarvik/XAdES application:</translation>
    </message>
    <message>
        <source>Užitočné informácie pred inštaláciou produktov pre KEP:</source>
        <translation>Useful information before installing products for QES:</translation>
    </message>
    <message>
        <source>Príprava...</source>
        <translation>Preparing...</translation>
    </message>
    <message>
        <source>Priebeh inštalácie</source>
        <translation>Installation progress</translation>
    </message>
    <message>
        <source>Odinštalácia prebehla úspešne</source>
        <translation>Uninstallation completed successfully</translation>
    </message>
    <message>
        <source>Inštalácia prebehla úspešne</source>
        <translation>Installation completed successfully</translation>
    </message>
    <message>
        <source>Pri odinštalácii sa vyskytli problémy. Vyriešte ich a spustite odinštaláciu znova.


Popis chyby:
</source>
        <translation>There were problems during the uninstallation. Resolve them and run the uninstallation again.


Error description:
</translation>
    </message>
    <message>
        <source>Pri inštalácii sa vyskytli problémy. Vyriešte ich a spustite inštaláciu znova.


Popis chyby:
</source>
        <translation>There were problems during the installation. Resolve them and run the installation again.


Error description:
</translation>
    </message>
    <message>
        <source>Odinštalácia zlyhala</source>
        <translation>Uninstallation failed</translation>
    </message>
    <message>
        <source>Inštalácia zlyhala</source>
        <translation>Installation failed</translation>
    </message>
</context>
<context>
    <name>InstallerWorker</name>
    <message>
        <source>Kopírovanie súborov...</source>
        <translation>Copying files...</translation>
    </message>
    <message>
        <source>Inštalátor nebol spustený z balíka aplikácie Kavlo 2.</source>
        <translation>The installer was not started from the Kavlo 2 application bundle.</translation>
    </message>
    <message>
        <source>Spustite inštaláciu z pôvodného balíka aplikácie.</source>
        <translation>Start the installation from the original application bundle.</translation>
    </message>
    <message>
        <source>Odinštalovanie predchádzajúcej inštalácie...</source>
        <translation>Uninstalling the previous installation...</translation>
    </message>
    <message>
        <source>Odstraňovanie predchádzajúcej inštalácie...</source>
        <translation>Removing the previous installation...</translation>
    </message>
    <message>
        <source>Registrácia aplikácie...</source>
        <translation>Registering the application...</translation>
    </message>
    <message>
        <source>Odinštalovanie aplikácie Kavlo 2...</source>
        <translation>Uninstalling Kavlo 2...</translation>
    </message>
    <message>
        <source>Odstraňovanie aplikácie Kavlo 2...</source>
        <translation>Removing Kavlo 2...</translation>
    </message>
</context>
<context>
    <name>LaunchConfirmationDialog</name>
    <message>
        <source>Spustenie aplikácie</source>
        <translation>Starting an application</translation>
    </message>
    <message>
        <source>Vyberte vami preferovanú aplikáciu na spustenie</source>
        <translation>Choose the application you prefer to start</translation>
    </message>
    <message>
        <source>Zapamätať voľbu aplikácie</source>
        <translation>Remember the choice of application</translation>
    </message>
    <message>
        <source>Zobrazit viac informácií</source>
        <translation>Show more information</translation>
    </message>
    <message>
        <source>Skryť viac informácií</source>
        <translation>Hide more information</translation>
    </message>
    <message>
        <source>Denník</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Nainštalovať a spustiť</source>
        <translation>Install and run</translation>
    </message>
    <message>
        <source>Spustiť offline</source>
        <translation>Run offline</translation>
    </message>
    <message>
        <source>Spustiť</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&lt;Neznáme&gt;</source>
        <translation>&lt;Unknown&gt;</translation>
    </message>
    <message>
        <source>(odporúčané)</source>
        <translation>(recommended)</translation>
    </message>
    <message>
        <source>(%1, odporúčané)</source>
        <translation>(%1, recommended)</translation>
    </message>
    <message>
        <source>Chcete spustiť nasledovnú aplikáciu?</source>
        <translation>Do you want to start the following application?</translation>
    </message>
    <message>
        <source>Viac sa nepýtať</source>
        <translation>Do not ask again</translation>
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
        <translation>Location</translation>
    </message>
    <message>
        <source>Vydavateľ</source>
        <translation>Publisher</translation>
    </message>
    <message>
        <source>lokálne</source>
        <translation>local</translation>
    </message>
</context>
<context>
    <name>LaunchControllerWorker</name>
    <message>
        <source>Nepodarilo sa spustiť aplikáciu.</source>
        <translation>Could not run application.</translation>
    </message>
    <message>
        <source>Inštalácia aplikácie zlyhala.</source>
        <translation>Installation of application failed.</translation>
    </message>
</context>
<context>
    <name>Logger</name>
    <message>
        <source>Chyba</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Nastala závažná chyba, aplikácia bude ukončená.</source>
        <translation>A critical error occured, application will be terminated.</translation>
    </message>
</context>
<context>
    <name>LogsDialog</name>
    <message>
        <source>Zavrieť</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Denník</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Kopírovať do schránky</source>
        <translation>Copy to clipboard</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Nezobrazovať nepotrebné GUI okná.</source>
        <translation>Do not show unnecessary GUI windows.</translation>
    </message>
    <message>
        <source>Vykonať registráciu aplikácie Kavlo 2.</source>
        <translation>Register the Kavlo 2 application.</translation>
    </message>
    <message>
        <source>Vykonať odregistráciu aplikácie Kavlo 2.</source>
        <translation>Unregister the Kavlo 2 application.</translation>
    </message>
    <message>
        <source>Vykonať registráciu alebo odregistráciu pre všetkých používateľov namiesto pre aktuálneho používateľa.</source>
        <translation>Register or unregister for all users instead of the current user.</translation>
    </message>
    <message>
        <source>Nastaviť jazyk aplikácie Kavlo 2 na &lt;locale&gt;.</source>
        <translation>Set the language of the Kavlo 2 application to &lt;locale&gt;.</translation>
    </message>
    <message>
        <source>Skontrolovať aktualizácie aplikácie Kavlo 2.</source>
        <translation>Check for updates of the Kavlo 2 application.</translation>
    </message>
    <message>
        <source>Odinštalovať aplikáciu Kavlo 2.</source>
        <translation>Uninstall the Kavlo 2 application.</translation>
    </message>
    <message>
        <source>Vykoná operáciu v textovom režime.</source>
        <translation>Performs the operation in text mode.</translation>
    </message>
    <message>
        <source>Nainštaluje aplikáciu Kavlo 2.</source>
        <translation>Installs the Kavlo 2 application.</translation>
    </message>
    <message>
        <source>URI aplikácií</source>
        <translation>Application URIs</translation>
    </message>
    <message>
        <source>Oddeľovač argumentov aplikácie</source>
        <translation>Separator of the application arguments</translation>
    </message>
    <message>
        <source>Argumenty aplikácie</source>
        <translation>Application arguments</translation>
    </message>
    <message>
        <source>Spustenie aplikácie</source>
        <translation>Starting an application</translation>
    </message>
    <message>
        <source>Nie sú dostupné žiadne vhodné aplikácie na spustenie.</source>
        <translation>No suitable application is available to start.</translation>
    </message>
    <message>
        <source>Aplikácia neočakávane skončila.</source>
        <translation>The application ended unexpectedly.</translation>
    </message>
    <message>
        <source>Nepodarilo sa nainštalovať alebo spustiť aplikáciu.</source>
        <translation>The application could not be installed or started.</translation>
    </message>
    <message>
        <source>V prípade pretrvávajúcej chyby kontaktujte technickú podporu.</source>
        <translation>If the error persists, contact technical support.</translation>
    </message>
    <message>
        <source>Aktualizácia aplikácie</source>
        <translation>Application update</translation>
    </message>
    <message>
        <source>Chcete naozaj prerušiť aktualizáciu produktu Kavlo 2?</source>
        <translation>Do you really want to interrupt the update of Kavlo 2?</translation>
    </message>
    <message>
        <source>Kontrola aktualizácie</source>
        <translation>Update check</translation>
    </message>
    <message>
        <source>&lt;div&gt;Máte nainštalovanú &lt;b&gt;najnovšiu verziu&lt;/b&gt; aplikácie Kavlo 2.&lt;/div&gt;</source>
        <translation>&lt;div&gt;You have the &lt;b&gt;latest version&lt;/b&gt; of Kavlo 2 installed.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Inštalácia aktualizácie</source>
        <translation>Update installation</translation>
    </message>
    <message>
        <source>&lt;div&gt;Inštalácia aktualizácie aplikácie Kavlo 2 bola &lt;b&gt;úspešne dokončená.&lt;/b&gt;&lt;/div&gt;</source>
        <translation>&lt;div&gt;The update of Kavlo 2 was &lt;b&gt;installed successfully.&lt;/b&gt;&lt;/div&gt;</translation>
    </message>
    <message>
        <source>&lt;div&gt;Inštalácia aktualizácie aplikácie Kavlo 2 bola &lt;b&gt;prerušená.&lt;/b&gt; Proces aktualizácie prosím zopakujte.&lt;/div&gt;</source>
        <translation>&lt;div&gt;The installation of the Kavlo 2 update was &lt;b&gt;interrupted.&lt;/b&gt; Please run the update again.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Počas inštalácie aktualizácie aplikácie Kavlo 2 sa vyskytla chyba.</source>
        <translation>An error occurred while installing the update of Kavlo 2.</translation>
    </message>
    <message>
        <source>Zopakovať kontrolu</source>
        <translation>Check again</translation>
    </message>
</context>
<context>
    <name>NetworkSettingsDialog</name>
    <message>
        <source>Sieťové nastavenia</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>Nastavenia prístupu k sieti Internet</source>
        <translation>Settings for access to the Internet</translation>
    </message>
    <message>
        <source>Automatická detekcia</source>
        <translation>Automatic detection</translation>
    </message>
    <message>
        <source>Priame spojenie</source>
        <translation>Direct connection</translation>
    </message>
    <message>
        <source>Manuálne nastavenie proxy servera</source>
        <translation>Manual proxy server settings</translation>
    </message>
    <message>
        <source>Proxy server</source>
        <translation>Proxy server</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Nepoužívať proxy pre</source>
        <translation>No proxy for</translation>
    </message>
    <message>
        <source>Automatická konfigurácia proxy pomocou súboru PAC</source>
        <translation>Automatic proxy configuration with a PAC file</translation>
    </message>
    <message>
        <source>Umiestnenie súboru</source>
        <translation>File location</translation>
    </message>
    <message>
        <source>Uložiť zmeny</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Načítava sa súbor automatickej konfigurácie proxy...</source>
        <translation>Loading the proxy auto-configuration file...</translation>
    </message>
</context>
<context>
    <name>ProductDetailDialog</name>
    <message>
        <source>Umiestnenie produktu</source>
        <translation>Product location</translation>
    </message>
    <message>
        <source>Názov produktu:</source>
        <translation>Product name:</translation>
    </message>
    <message>
        <source>Umiestnenie:</source>
        <translation>Location:</translation>
    </message>
    <message>
        <source>Kopírovať umiestnenie</source>
        <translation>Copy location</translation>
    </message>
    <message>
        <source>Zavrieť</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ProductSettingsDialog</name>
    <message>
        <source>Produkty</source>
        <translation>Products</translation>
    </message>
    <message>
        <source>Prehľad a nastavenie produktov</source>
        <translation>Overview and settings of products</translation>
    </message>
    <message>
        <source>Zrušiť automatické spúšťanie aplikácií</source>
        <translation>Cancel automatic start of applications</translation>
    </message>
    <message>
        <source>Odinštalovať všetko</source>
        <translation>Uninstall all</translation>
    </message>
    <message>
        <source>Zavrieť</source>
        <translation>Close</translation>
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
        <translation>Location</translation>
    </message>
    <message>
        <source>Vydavateľ</source>
        <translation>Publisher</translation>
    </message>
    <message>
        <source>lokálne</source>
        <translation>local</translation>
    </message>
    <message>
        <source>Viac</source>
        <translation>More</translation>
    </message>
    <message>
        <source>Menej</source>
        <translation>Less</translation>
    </message>
    <message>
        <source>Otvoriť</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Odinštalovať</source>
        <translation>Uninstall</translation>
    </message>
    <message>
        <source>Spustenie aplikácie</source>
        <translation>Starting the application</translation>
    </message>
    <message>
        <source>Aplikáciu sa nepodarilo spustiť</source>
        <translation>The application could not be started</translation>
    </message>
    <message>
        <source>Odinštalácia produktu</source>
        <translation>Product uninstallation</translation>
    </message>
    <message>
        <source>Produkt nebolo možné odinštalovať. Pravdepodobne je stále používaný.</source>
        <translation>The product could not be uninstalled. It is probably still in use.</translation>
    </message>
    <message>
        <source>Skúste operáciu vykonať neskôr.</source>
        <translation>Try the operation again later.</translation>
    </message>
    <message>
        <source>Odinštalácia produktu prebehla úspešne.</source>
        <translation>The product was uninstalled successfully.</translation>
    </message>
    <message>
        <source>Odinštalácia produktov</source>
        <translation>Product uninstallation</translation>
    </message>
    <message>
        <source>Odinštalácia produktov prebehla úspešne.</source>
        <translation>The products were uninstalled successfully.</translation>
    </message>
    <message>
        <source>Jeden alebo viac produktov nebolo možné odinštalovať. Pravdepodobne sú stále používané.</source>
        <translation>One or more products could not be uninstalled. They are probably still in use.</translation>
    </message>
    <message>
        <source>Nastavenia automatického spúšťania</source>
        <translation>Automatic start settings</translation>
    </message>
    <message>
        <source>Nastavenia automatického spúšťania aplikácií boli zrušené.</source>
        <translation>The automatic start settings of the applications were cancelled.</translation>
    </message>
    <message>
        <source>Umiestnenie produktu</source>
        <translation type="vanished">Product location</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Prebieha rušenie operácie...</source>
        <translation>Cancelling the operation...</translation>
    </message>
    <message>
        <source>Zrušiť</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Aktuálny priebeh:</source>
        <translation>Current progress:</translation>
    </message>
    <message>
        <source>Celkový priebeh:</source>
        <translation>Overall progress:</translation>
    </message>
    <message>
        <source>Aktualizácia aplikácie Kavlo 2</source>
        <translation>Kavlo 2 update</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Nastavenia</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Kategórie nastavení</source>
        <translation>Settings categories</translation>
    </message>
    <message>
        <source>


Nastavenie
produktov</source>
        <translation>


Product
settings</translation>
    </message>
    <message>
        <source>


Všeobecné
nastavenia</source>
        <translation>


General
settings</translation>
    </message>
    <message>
        <source>


Sieťové
nastavenia</source>
        <translation>


Network
settings</translation>
    </message>
    <message>
        <source>


Informácie
o aplikácii</source>
        <translation>


About the
application</translation>
    </message>
    <message>
        <source>Zavrieť</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>UpdateConfirmationDialog</name>
    <message>
        <source>Chcete nainštalovať novú verziu aplikácie Kavlo 2?</source>
        <translation>Do you want to install the new version of Kavlo 2?</translation>
    </message>
    <message>
        <source>Názov aplikácie:</source>
        <translation>Application name:</translation>
    </message>
    <message>
        <source>Umiestnenie:</source>
        <translation>Location:</translation>
    </message>
    <message>
        <source>Nainštalovaná verzia:</source>
        <translation>Installed version:</translation>
    </message>
    <message>
        <source>Nová verzia:</source>
        <translation>New version:</translation>
    </message>
    <message>
        <source>Poznámky k vydaniu:</source>
        <translation>Release notes:</translation>
    </message>
    <message>
        <source>Aktualizovať</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Aktualizovať neskôr</source>
        <translation>Update later</translation>
    </message>
    <message>
        <source>Podrobnosti o novej verzii aplikácie</source>
        <translation>Details of the new version</translation>
    </message>
</context>
<context>
    <name>UpdateControllerWorker</name>
    <message>
        <source>Prebieha aktualizácia produktu Kavlo 2...</source>
        <translation>Updating Kavlo 2...</translation>
    </message>
    <message>
        <source>Súbor &quot;%1&quot; je poškodený.</source>
        <translation>The file &quot;%1&quot; is corrupt.</translation>
    </message>
</context>
<context>
    <name>Utils</name>
    <message>
        <source>Nepodarilo sa spustiť program &quot;%1&quot;. Skontrolujte, či je nainštalovaný.</source>
        <translation>Could not run program &quot;%1&quot;. Check if the program	 is installed.</translation>
    </message>
</context>
<context>
    <name>VexoFile</name>
    <message>
        <source>Kontrola vydavateľa aplikácie zlyhala.</source>
        <translation>Verification of application issuer failed.</translation>
    </message>
</context>
<context>
    <name>VexoLauncher</name>
    <message>
        <source>Aplikáciu nie je možné nainštalovať, pretože nie sú splnené všetky systémové požiadavky.</source>
        <translation>Application can not be installed because some system requirements are not met.</translation>
    </message>
    <message>
        <source>Pri kontrole dostupnosti aktualizácie aplikácie nastala chyba.</source>
        <translation>Error occurred while checking availability of application update.</translation>
    </message>
    <message>
        <source>Nepodarilo sa zistiť, či je aplikácia nainštalovaná.</source>
        <translation>Could not find out whether the application is installed.</translation>
    </message>
    <message>
        <source>
Dôvod: </source>
        <translation>
Reason: </translation>
    </message>
</context>
<context>
    <name>VexoManager</name>
    <message>
        <source>Nepodarilo sa otvoriť súbor &quot;%1&quot;.</source>
        <translation>Could not open file &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Súbor &quot;%1&quot; je poškodený.</source>
        <translation>The file &quot;%1&quot; is corrupt.</translation>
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
        <translation>Please wait...</translation>
    </message>
</context>
</TS>
