-- Optional: tickets within a second instead of at the next 30-second tick.
--
-- Run once on a company database (vemtrax.fdb) as its owner or SYSDBA:
--   isql-fb -ch UTF8 -user SYSDBA -password ... -i comanda-events.sql host:/path/datos/01/vemtrax.fdb
-- It adds one trigger and changes nothing else. When an item of an order is
-- ready for the kitchen (FAWD_PEDLISTO 'S') and not printed yet (FAWD_IMPRESO
-- 'N'), the commit that made it so posts the event COMANDA_LISTA, and every
-- printing station connected to the database runs a pass at once. Several
-- items in one transaction are one event. Marking items printed ('S') posts
-- nothing. The stations work the same without it, on their timer alone.
--
-- To remove it:
--   DROP TRIGGER COMANDA_LISTA_AVISA;
--
-- Events travel from the server on a second connection. A server behind a
-- firewall needs a fixed port for them, open to the stations: in its
-- firebird.conf, RemoteAuxPort = 3051 (any free port), then restart it.

SET TERM ^ ;

CREATE OR ALTER TRIGGER COMANDA_LISTA_AVISA FOR FACTURA_WEB_DETALLE
ACTIVE AFTER INSERT OR UPDATE POSITION 100
AS
BEGIN
  IF (NEW.FAWD_PEDLISTO = 'S' AND NEW.FAWD_IMPRESO = 'N') THEN
    POST_EVENT 'COMANDA_LISTA';
END^

SET TERM ; ^

COMMIT;
