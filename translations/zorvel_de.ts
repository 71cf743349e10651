<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ActivitiesController</name>
    <message>
        <source>Unknown type</source>
        <translation>Unbekannte Art</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Activities and activity types</source>
        <translation>Tätigkeiten und Tätigkeitsarten</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <source>Logout or Quit</source>
        <translation>Abmelden oder Beenden</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>Go back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>%1, group of %2</source>
        <translation>%1, Gruppe mit %2</translation>
    </message>
</context>
<context>
    <name>ActivitiesModel</name>
    <message>
        <source>You were away for 1 minute.</source>
        <translation>Sie waren 1 Minute lang weg.</translation>
    </message>
    <message>
        <source>You were away for %1 minutes.</source>
        <translation>Sie waren %1 Minuten lang weg.</translation>
    </message>
    <message>
        <source>Unknown type</source>
        <translation>Unbekannte Art</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 und %2</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1 was running.</source>
        <translation>%1 lief.</translation>
    </message>
    <message>
        <source>%1 were running.</source>
        <translation>%1 liefen.</translation>
    </message>
</context>
<context>
    <name>ActivityViewCell</name>
    <message>
        <source>Elapsed time</source>
        <translation>Verstrichene Zeit</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausieren</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stoppen</translation>
    </message>
    <message>
        <source>running</source>
        <translation>läuft</translation>
    </message>
    <message>
        <source>paused</source>
        <translation>pausiert</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>gestoppt</translation>
    </message>
    <message>
        <source>%1, %2, %3</source>
        <translation>%1, %2, %3</translation>
    </message>
</context>
<context>
    <name>AppDelegate</name>
    <message>
        <source>An activity</source>
        <translation>Eine Tätigkeit</translation>
    </message>
</context>
<context>
    <name>AwayController</name>
    <message>
        <source>Time away</source>
        <translation>Abwesenheit</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Pause them at the moment you left</source>
        <translation>Zum Zeitpunkt anhalten, als Sie gegangen sind</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Behalten</translation>
    </message>
    <message>
        <source>Count the time away</source>
        <translation>Die Zeit der Abwesenheit mitzählen</translation>
    </message>
</context>
<context>
    <name>HTTPJSONResponseSerializer</name>
    <message>
        <source>Request failed: %1 (%2)</source>
        <translation>Anfrage fehlgeschlagen: %1 (%2)</translation>
    </message>
    <message>
        <source>Request failed: unacceptable content-type: %1</source>
        <translation>Anfrage fehlgeschlagen: unzulässiger Inhaltstyp: %1</translation>
    </message>
    <message>
        <source>more than one value</source>
        <translation>mehr als ein Wert</translation>
    </message>
    <message>
        <source>The data couldn&apos;t be read because it isn&apos;t valid JSON (%1).</source>
        <translation>Die Daten konnten nicht gelesen werden, da sie kein gültiges JSON sind (%1).</translation>
    </message>
</context>
<context>
    <name>HTTPTask</name>
    <message>
        <source>The request was not sent: the header %1 holds a line break or a NUL character.</source>
        <translation>Die Anfrage wurde nicht gesendet: Das Kopffeld %1 enthält einen Zeilenumbruch oder ein NUL-Zeichen.</translation>
    </message>
    <message>
        <source>The request timed out.</source>
        <translation>Zeitüberschreitung bei der Anfrage.</translation>
    </message>
    <message>
        <source>The service&apos;s answer is larger than %1 MiB.</source>
        <translation>Die Antwort des Dienstes ist größer als %1 MiB.</translation>
    </message>
    <message>
        <source>The service&apos;s compressed answer could not be read.</source>
        <translation>Die komprimierte Antwort des Dienstes konnte nicht gelesen werden.</translation>
    </message>
</context>
<context>
    <name>HTTPURLResponse</name>
    <message>
        <source>continue</source>
        <translation>weiter</translation>
    </message>
    <message>
        <source>switching protocols</source>
        <translation>Protokollwechsel</translation>
    </message>
    <message>
        <source>processing</source>
        <translation>wird verarbeitet</translation>
    </message>
    <message>
        <source>early hints</source>
        <translation>frühe Hinweise</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>created</source>
        <translation>erstellt</translation>
    </message>
    <message>
        <source>accepted</source>
        <translation>angenommen</translation>
    </message>
    <message>
        <source>non-authoritative information</source>
        <translation>nicht maßgebliche Information</translation>
    </message>
    <message>
        <source>no content</source>
        <translation>kein Inhalt</translation>
    </message>
    <message>
        <source>reset content</source>
        <translation>Inhalt zurücksetzen</translation>
    </message>
    <message>
        <source>partial content</source>
        <translation>Teilinhalt</translation>
    </message>
    <message>
        <source>multi-status</source>
        <translation>Mehrfachstatus</translation>
    </message>
    <message>
        <source>already reported</source>
        <translation>bereits gemeldet</translation>
    </message>
    <message>
        <source>im used</source>
        <translation>IM angewendet</translation>
    </message>
    <message>
        <source>multiple choices</source>
        <translation>mehrere Möglichkeiten</translation>
    </message>
    <message>
        <source>moved permanently</source>
        <translation>dauerhaft verschoben</translation>
    </message>
    <message>
        <source>found</source>
        <translation>gefunden</translation>
    </message>
    <message>
        <source>see other</source>
        <translation>siehe andere</translation>
    </message>
    <message>
        <source>not modified</source>
        <translation>nicht geändert</translation>
    </message>
    <message>
        <source>use proxy</source>
        <translation>Proxy verwenden</translation>
    </message>
    <message>
        <source>temporary redirect</source>
        <translation>vorübergehende Umleitung</translation>
    </message>
    <message>
        <source>permanent redirect</source>
        <translation>dauerhafte Umleitung</translation>
    </message>
    <message>
        <source>bad request</source>
        <translation>fehlerhafte Anfrage</translation>
    </message>
    <message>
        <source>unauthorized</source>
        <translation>nicht autorisiert</translation>
    </message>
    <message>
        <source>payment required</source>
        <translation>Zahlung erforderlich</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>verboten</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>nicht gefunden</translation>
    </message>
    <message>
        <source>method not allowed</source>
        <translation>Methode nicht erlaubt</translation>
    </message>
    <message>
        <source>not acceptable</source>
        <translation>nicht annehmbar</translation>
    </message>
    <message>
        <source>proxy authentication required</source>
        <translation>Proxy-Authentifizierung erforderlich</translation>
    </message>
    <message>
        <source>request timeout</source>
        <translation>Zeitüberschreitung der Anfrage</translation>
    </message>
    <message>
        <source>conflict</source>
        <translation>Konflikt</translation>
    </message>
    <message>
        <source>gone</source>
        <translation>nicht mehr vorhanden</translation>
    </message>
    <message>
        <source>length required</source>
        <translation>Länge erforderlich</translation>
    </message>
    <message>
        <source>precondition failed</source>
        <translation>Vorbedingung nicht erfüllt</translation>
    </message>
    <message>
        <source>payload too large</source>
        <translation>Nutzdaten zu groß</translation>
    </message>
    <message>
        <source>uri too long</source>
        <translation>URI zu lang</translation>
    </message>
    <message>
        <source>unsupported media type</source>
        <translation>nicht unterstützter Medientyp</translation>
    </message>
    <message>
        <source>range not satisfiable</source>
        <translation>Bereich nicht erfüllbar</translation>
    </message>
    <message>
        <source>expectation failed</source>
        <translation>Erwartung nicht erfüllt</translation>
    </message>
    <message>
        <source>misdirected request</source>
        <translation>fehlgeleitete Anfrage</translation>
    </message>
    <message>
        <source>unprocessable entity</source>
        <translation>nicht verarbeitbarer Inhalt</translation>
    </message>
    <message>
        <source>locked</source>
        <translation>gesperrt</translation>
    </message>
    <message>
        <source>failed dependency</source>
        <translation>fehlgeschlagene Abhängigkeit</translation>
    </message>
    <message>
        <source>too early</source>
        <translation>zu früh</translation>
    </message>
    <message>
        <source>upgrade required</source>
        <translation>Upgrade erforderlich</translation>
    </message>
    <message>
        <source>precondition required</source>
        <translation>Vorbedingung erforderlich</translation>
    </message>
    <message>
        <source>too many requests</source>
        <translation>zu viele Anfragen</translation>
    </message>
    <message>
        <source>request header fields too large</source>
        <translation>Kopffelder der Anfrage zu groß</translation>
    </message>
    <message>
        <source>unavailable for legal reasons</source>
        <translation>aus rechtlichen Gründen nicht verfügbar</translation>
    </message>
    <message>
        <source>internal server error</source>
        <translation>interner Serverfehler</translation>
    </message>
    <message>
        <source>not implemented</source>
        <translation>nicht implementiert</translation>
    </message>
    <message>
        <source>bad gateway</source>
        <translation>fehlerhaftes Gateway</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>Dienst nicht verfügbar</translation>
    </message>
    <message>
        <source>gateway timeout</source>
        <translation>Zeitüberschreitung des Gateways</translation>
    </message>
    <message>
        <source>http version not supported</source>
        <translation>HTTP-Version nicht unterstützt</translation>
    </message>
    <message>
        <source>variant also negotiates</source>
        <translation>Variante verhandelt ebenfalls</translation>
    </message>
    <message>
        <source>insufficient storage</source>
        <translation>Speicher nicht ausreichend</translation>
    </message>
    <message>
        <source>loop detected</source>
        <translation>Schleife erkannt</translation>
    </message>
    <message>
        <source>not extended</source>
        <translation>nicht erweitert</translation>
    </message>
    <message>
        <source>network authentication required</source>
        <translation>Netzwerkauthentifizierung erforderlich</translation>
    </message>
    <message>
        <source>informational</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>success</source>
        <translation>Erfolg</translation>
    </message>
    <message>
        <source>redirected</source>
        <translation>umgeleitet</translation>
    </message>
    <message>
        <source>client error</source>
        <translation>Clientfehler</translation>
    </message>
    <message>
        <source>server error</source>
        <translation>Serverfehler</translation>
    </message>
    <message>
        <source>unknown status code</source>
        <translation>unbekannter Statuscode</translation>
    </message>
</context>
<context>
    <name>LoginController</name>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Username or password cannot be empty</source>
        <translation>Benutzername oder Passwort darf nicht leer sein</translation>
    </message>
    <message>
        <source>Signed in, but the sign-in could not be saved in the keyring. Unlock the keyring and try again.</source>
        <translation>Angemeldet, aber die Anmeldung konnte nicht im Schlüsselbund gespeichert werden. Entsperren Sie den Schlüsselbund und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Signed out here, but the sign-in could not be removed from the keyring.</source>
        <translation>Hier abgemeldet, aber die Anmeldung konnte nicht aus dem Schlüsselbund entfernt werden.</translation>
    </message>
</context>
<context>
    <name>MenubarController</name>
    <message>
        <source>Zorvel</source>
        <translation>Zorvel</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Signed out</source>
        <translation>Abgemeldet</translation>
    </message>
    <message>
        <source>Nothing running</source>
        <translation>Nichts läuft</translation>
    </message>
    <message>
        <source>%1 — since %2</source>
        <translation>%1 — seit %2</translation>
    </message>
</context>
<context>
    <name>ZVClient</name>
    <message>
        <source>The service&apos;s token answer holds no %1.</source>
        <translation>Die Token-Antwort des Dienstes enthält kein %1.</translation>
    </message>
    <message>
        <source>The service&apos;s token answer holds a malformed %1.</source>
        <translation>Die Token-Antwort des Dienstes enthält ein fehlerhaftes %1.</translation>
    </message>
    <message>
        <source>The service&apos;s base URL &quot;%1&quot; is refused: it must begin with https:// (http:// only for this computer: localhost, 127.0.0.0/8 or ::1).</source>
        <translation>Die Basis-URL des Dienstes „%1“ wird abgelehnt: Sie muss mit https:// beginnen (http:// nur für diesen Rechner: localhost, 127.0.0.0/8 oder ::1).</translation>
    </message>
    <message>
        <source>The service&apos;s token answer is not a JSON object.</source>
        <translation>Die Token-Antwort des Dienstes ist kein JSON-Objekt.</translation>
    </message>
    <message>
        <source>No usable refresh token is stored; please sign in again.</source>
        <translation>Es ist kein verwendbares Erneuerungstoken gespeichert; bitte melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>The refreshed token could not be saved in the keyring.</source>
        <translation>Das erneuerte Token konnte nicht im Schlüsselbund gespeichert werden.</translation>
    </message>
    <message>
        <source>The service&apos;s types answer is not a JSON array.</source>
        <translation>Die Antwort des Dienstes auf die Arten ist kein JSON-Array.</translation>
    </message>
    <message>
        <source>The service&apos;s activities answer is not a JSON array.</source>
        <translation>Die Antwort des Dienstes auf die Tätigkeiten ist kein JSON-Array.</translation>
    </message>
    <message>
        <source>Signed out.</source>
        <translation>Abgemeldet.</translation>
    </message>
</context>
<context>
    <name>ZVController</name>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen …</translation>
    </message>
</context>
<context>
    <name>ZVPanel</name>
    <message>
        <source>Zorvel</source>
        <translation>Zorvel</translation>
    </message>
</context>
</TS>
