<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>ActivitiesController</name>
    <message>
        <source>Unknown type</source>
        <translation>Type inconnu</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Activities and activity types</source>
        <translation>Activités et types d’activité</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Logout or Quit</source>
        <translation>Se déconnecter ou quitter</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Se déconnecter</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Recharger</translation>
    </message>
    <message>
        <source>Go back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <source>%1, group of %2</source>
        <translation>%1, groupe de %2</translation>
    </message>
</context>
<context>
    <name>ActivitiesModel</name>
    <message>
        <source>You were away for 1 minute.</source>
        <translation>Vous avez été absent pendant 1 minute.</translation>
    </message>
    <message>
        <source>You were away for %1 minutes.</source>
        <translation>Vous avez été absent pendant %1 minutes.</translation>
    </message>
    <message>
        <source>Unknown type</source>
        <translation>Type inconnu</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 et %2</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1 was running.</source>
        <translation>%1 était en cours.</translation>
    </message>
    <message>
        <source>%1 were running.</source>
        <translation>%1 étaient en cours.</translation>
    </message>
</context>
<context>
    <name>ActivityViewCell</name>
    <message>
        <source>Elapsed time</source>
        <translation>Temps écoulé</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Mettre en pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>running</source>
        <translation>en cours</translation>
    </message>
    <message>
        <source>paused</source>
        <translation>en pause</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>arrêtée</translation>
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
        <translation>Une activité</translation>
    </message>
</context>
<context>
    <name>AwayController</name>
    <message>
        <source>Time away</source>
        <translation>Absence</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Écarter</translation>
    </message>
    <message>
        <source>Pause them at the moment you left</source>
        <translation>Les mettre en pause au moment de votre départ</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Garder</translation>
    </message>
    <message>
        <source>Count the time away</source>
        <translation>Compter le temps d’absence</translation>
    </message>
</context>
<context>
    <name>HTTPJSONResponseSerializer</name>
    <message>
        <source>Request failed: %1 (%2)</source>
        <translation>Échec de la requête : %1 (%2)</translation>
    </message>
    <message>
        <source>Request failed: unacceptable content-type: %1</source>
        <translation>Échec de la requête : type de contenu inacceptable : %1</translation>
    </message>
    <message>
        <source>more than one value</source>
        <translation>plus d’une valeur</translation>
    </message>
    <message>
        <source>The data couldn&apos;t be read because it isn&apos;t valid JSON (%1).</source>
        <translation>Les données n’ont pas pu être lues, car ce n’est pas du JSON valide (%1).</translation>
    </message>
</context>
<context>
    <name>HTTPTask</name>
    <message>
        <source>The request was not sent: the header %1 holds a line break or a NUL character.</source>
        <translation>La requête n’a pas été envoyée : l’en-tête %1 contient un saut de ligne ou un caractère NUL.</translation>
    </message>
    <message>
        <source>The request timed out.</source>
        <translation>Le délai de la requête est dépassé.</translation>
    </message>
    <message>
        <source>The service&apos;s answer is larger than %1 MiB.</source>
        <translation>La réponse du service dépasse %1 Mio.</translation>
    </message>
    <message>
        <source>The service&apos;s compressed answer could not be read.</source>
        <translation>La réponse compressée du service n’a pas pu être lue.</translation>
    </message>
</context>
<context>
    <name>HTTPURLResponse</name>
    <message>
        <source>continue</source>
        <translation>continuer</translation>
    </message>
    <message>
        <source>switching protocols</source>
        <translation>changement de protocole</translation>
    </message>
    <message>
        <source>processing</source>
        <translation>traitement en cours</translation>
    </message>
    <message>
        <source>early hints</source>
        <translation>indications préalables</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>created</source>
        <translation>créé</translation>
    </message>
    <message>
        <source>accepted</source>
        <translation>accepté</translation>
    </message>
    <message>
        <source>non-authoritative information</source>
        <translation>information non certifiée</translation>
    </message>
    <message>
        <source>no content</source>
        <translation>pas de contenu</translation>
    </message>
    <message>
        <source>reset content</source>
        <translation>contenu réinitialisé</translation>
    </message>
    <message>
        <source>partial content</source>
        <translation>contenu partiel</translation>
    </message>
    <message>
        <source>multi-status</source>
        <translation>statuts multiples</translation>
    </message>
    <message>
        <source>already reported</source>
        <translation>déjà signalé</translation>
    </message>
    <message>
        <source>im used</source>
        <translation>IM utilisé</translation>
    </message>
    <message>
        <source>multiple choices</source>
        <translation>choix multiples</translation>
    </message>
    <message>
        <source>moved permanently</source>
        <translation>déplacé de façon permanente</translation>
    </message>
    <message>
        <source>found</source>
        <translation>trouvé</translation>
    </message>
    <message>
        <source>see other</source>
        <translation>voir ailleurs</translation>
    </message>
    <message>
        <source>not modified</source>
        <translation>non modifié</translation>
    </message>
    <message>
        <source>use proxy</source>
        <translation>utiliser le proxy</translation>
    </message>
    <message>
        <source>temporary redirect</source>
        <translation>redirection temporaire</translation>
    </message>
    <message>
        <source>permanent redirect</source>
        <translation>redirection permanente</translation>
    </message>
    <message>
        <source>bad request</source>
        <translation>requête incorrecte</translation>
    </message>
    <message>
        <source>unauthorized</source>
        <translation>non autorisé</translation>
    </message>
    <message>
        <source>payment required</source>
        <translation>paiement requis</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>interdit</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>introuvable</translation>
    </message>
    <message>
        <source>method not allowed</source>
        <translation>méthode non autorisée</translation>
    </message>
    <message>
        <source>not acceptable</source>
        <translation>non acceptable</translation>
    </message>
    <message>
        <source>proxy authentication required</source>
        <translation>authentification proxy requise</translation>
    </message>
    <message>
        <source>request timeout</source>
        <translation>délai de requête dépassé</translation>
    </message>
    <message>
        <source>conflict</source>
        <translation>conflit</translation>
    </message>
    <message>
        <source>gone</source>
        <translation>n’existe plus</translation>
    </message>
    <message>
        <source>length required</source>
        <translation>longueur requise</translation>
    </message>
    <message>
        <source>precondition failed</source>
        <translation>précondition non remplie</translation>
    </message>
    <message>
        <source>payload too large</source>
        <translation>contenu trop volumineux</translation>
    </message>
    <message>
        <source>uri too long</source>
        <translation>URI trop longue</translation>
    </message>
    <message>
        <source>unsupported media type</source>
        <translation>type de média non pris en charge</translation>
    </message>
    <message>
        <source>range not satisfiable</source>
        <translation>plage non satisfaisable</translation>
    </message>
    <message>
        <source>expectation failed</source>
        <translation>attente non satisfaite</translation>
    </message>
    <message>
        <source>misdirected request</source>
        <translation>requête mal dirigée</translation>
    </message>
    <message>
        <source>unprocessable entity</source>
        <translation>entité impossible à traiter</translation>
    </message>
    <message>
        <source>locked</source>
        <translation>verrouillé</translation>
    </message>
    <message>
        <source>failed dependency</source>
        <translation>dépendance en échec</translation>
    </message>
    <message>
        <source>too early</source>
        <translation>trop tôt</translation>
    </message>
    <message>
        <source>upgrade required</source>
        <translation>mise à niveau requise</translation>
    </message>
    <message>
        <source>precondition required</source>
        <translation>précondition requise</translation>
    </message>
    <message>
        <source>too many requests</source>
        <translation>trop de requêtes</translation>
    </message>
    <message>
        <source>request header fields too large</source>
        <translation>champs d’en-tête de la requête trop grands</translation>
    </message>
    <message>
        <source>unavailable for legal reasons</source>
        <translation>indisponible pour raisons juridiques</translation>
    </message>
    <message>
        <source>internal server error</source>
        <translation>erreur interne du serveur</translation>
    </message>
    <message>
        <source>not implemented</source>
        <translation>non implémenté</translation>
    </message>
    <message>
        <source>bad gateway</source>
        <translation>mauvaise passerelle</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>service indisponible</translation>
    </message>
    <message>
        <source>gateway timeout</source>
        <translation>délai de la passerelle dépassé</translation>
    </message>
    <message>
        <source>http version not supported</source>
        <translation>version HTTP non prise en charge</translation>
    </message>
    <message>
        <source>variant also negotiates</source>
        <translation>la variante négocie aussi</translation>
    </message>
    <message>
        <source>insufficient storage</source>
        <translation>espace de stockage insuffisant</translation>
    </message>
    <message>
        <source>loop detected</source>
        <translation>boucle détectée</translation>
    </message>
    <message>
        <source>not extended</source>
        <translation>non étendu</translation>
    </message>
    <message>
        <source>network authentication required</source>
        <translation>authentification réseau requise</translation>
    </message>
    <message>
        <source>informational</source>
        <translation>information</translation>
    </message>
    <message>
        <source>success</source>
        <translation>succès</translation>
    </message>
    <message>
        <source>redirected</source>
        <translation>redirigé</translation>
    </message>
    <message>
        <source>client error</source>
        <translation>erreur du client</translation>
    </message>
    <message>
        <source>server error</source>
        <translation>erreur du serveur</translation>
    </message>
    <message>
        <source>unknown status code</source>
        <translation>code d’état inconnu</translation>
    </message>
</context>
<context>
    <name>LoginController</name>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Username or password cannot be empty</source>
        <translation>Le nom d’utilisateur et le mot de passe ne peuvent pas être vides</translation>
    </message>
    <message>
        <source>Signed in, but the sign-in could not be saved in the keyring. Unlock the keyring and try again.</source>
        <translation>Connecté, mais la connexion n’a pas pu être enregistrée dans le trousseau. Déverrouillez le trousseau et réessayez.</translation>
    </message>
    <message>
        <source>Signed out here, but the sign-in could not be removed from the keyring.</source>
        <translation>Déconnecté ici, mais la connexion n’a pas pu être retirée du trousseau.</translation>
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
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Recharger</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Se déconnecter</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Lancer à l’ouverture de session</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Signed out</source>
        <translation>Déconnecté</translation>
    </message>
    <message>
        <source>Nothing running</source>
        <translation>Rien en cours</translation>
    </message>
    <message>
        <source>%1 — since %2</source>
        <translation>%1 — depuis %2</translation>
    </message>
</context>
<context>
    <name>ZVClient</name>
    <message>
        <source>The service&apos;s token answer holds no %1.</source>
        <translation>La réponse de jeton du service ne contient pas de %1.</translation>
    </message>
    <message>
        <source>The service&apos;s token answer holds a malformed %1.</source>
        <translation>La réponse de jeton du service contient un %1 mal formé.</translation>
    </message>
    <message>
        <source>The service&apos;s base URL &quot;%1&quot; is refused: it must begin with https:// (http:// only for this computer: localhost, 127.0.0.0/8 or ::1).</source>
        <translation>L’URL de base du service « %1 » est refusée : elle doit commencer par https:// (http:// seulement pour cet ordinateur : localhost, 127.0.0.0/8 ou ::1).</translation>
    </message>
    <message>
        <source>The service&apos;s token answer is not a JSON object.</source>
        <translation>La réponse de jeton du service n’est pas un objet JSON.</translation>
    </message>
    <message>
        <source>No usable refresh token is stored; please sign in again.</source>
        <translation>Aucun jeton de renouvellement utilisable n’est enregistré ; veuillez vous reconnecter.</translation>
    </message>
    <message>
        <source>The refreshed token could not be saved in the keyring.</source>
        <translation>Le jeton renouvelé n’a pas pu être enregistré dans le trousseau.</translation>
    </message>
    <message>
        <source>The service&apos;s types answer is not a JSON array.</source>
        <translation>La réponse du service sur les types n’est pas un tableau JSON.</translation>
    </message>
    <message>
        <source>The service&apos;s activities answer is not a JSON array.</source>
        <translation>La réponse du service sur les activités n’est pas un tableau JSON.</translation>
    </message>
    <message>
        <source>Signed out.</source>
        <translation>Déconnecté.</translation>
    </message>
</context>
<context>
    <name>ZVController</name>
    <message>
        <source>Loading...</source>
        <translation>Chargement…</translation>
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
