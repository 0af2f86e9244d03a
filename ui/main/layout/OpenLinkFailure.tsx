// The note shown where a web page could not be opened (no browser, or one that gave up at once):
// the address, selectable, so the user can open it by hand. It scrolls itself into view, since the
// control that failed can sit low in a long view.
import { useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";

export function OpenLinkFailure({ address, fallback }: { address: string; fallback: string }) {
  const { t } = useTranslation("desktop");
  const note = useRef<HTMLParagraphElement>(null);
  useLayoutEffect(() => {
    note.current?.scrollIntoView?.({ block: "nearest" });
  }, [address]);
  return (
    <p ref={note} className="alert show open-link-failure" role="alert" data-open-link-failure="">
      {address ? (
        <span>
          {t("links.openFailed")} <span className="open-link-address">{address}</span>
        </span>
      ) : (
        fallback
      )}
    </p>
  );
}
