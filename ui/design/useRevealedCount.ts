// A long list drawn a page at a time: the first page of items, then one page more each time the
// list's end comes into view (or its "show more" control is used). However long the list the
// service sends, a render costs the page what the pages shown so far cost.
import { useCallback, useEffect, useRef, useState } from "react";

export const REVEAL_PAGE = 200;

export interface RevealedCount {
  // How many of the items to draw now.
  shown: number;
  // Whether some are not drawn yet.
  hasMore: boolean;
  more(): void;
  // Given to the element at the list's end: when it scrolls into view, a page more is drawn.
  endRef(element: Element | null): void;
}

export function useRevealedCount(total: number, page = REVEAL_PAGE): RevealedCount {
  const [pages, setPages] = useState(1);
  const more = useCallback(() => setPages((current) => current + 1), []);
  const observer = useRef<IntersectionObserver | null>(null);
  const endRef = useCallback(
    (element: Element | null) => {
      observer.current?.disconnect();
      observer.current = null;
      if (!element || typeof IntersectionObserver === "undefined") return;
      observer.current = new IntersectionObserver((entries) => {
        if (entries.some((entry) => entry.isIntersecting)) more();
      });
      observer.current.observe(element);
    },
    [more],
  );
  useEffect(() => () => observer.current?.disconnect(), []);
  const shown = Math.min(total, pages * page);
  return { shown, hasMore: shown < total, more, endRef };
}
