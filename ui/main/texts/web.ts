// The `web` namespace: the texts the referral view shares with the web site.
import type { TextTree } from "../../shell/i18n/types";

export const texts: TextTree = {
  en: {
    web: {
      common: {
        loading: "Loading…",
      },
      referral: {
        statReferred: "Referred",
        statEarned: "Earned",
        earnedAmount: "NT$ {{amount}}",
        pageTitle: "Referral rewards",
        pageLead:
          "When a friend signs up through your invite link, they get NT$ 100 in wallet credit right away. When they complete their first subscription, you get NT$ 100 too.",
        heroEyebrow: "Referral",
        heroHeadline: "Invite more, earn more.",
        heroSub:
          "Your friend gets NT$ 100 in wallet credit as soon as they sign up. When they complete their first subscription, you get NT$ 100 too — invite as many as you like, no cap.",
        journeyShare: "You share your link",
        journeyFriend: "Friend signs up & gets credit",
        journeyReward: "Friend subscribes, you get credit",
        copyLink: "Copy link",
        copyLinkDone: "Copied",
        moreLink: "How it works & FAQ →",
        statsHeading: "Your referrals",
        statCompleted: "Subscribed",
        disabledNote: "Referral rewards aren't available yet.",
      },
    },
  },
  "zh-TW": {
    web: {
      common: {
        loading: "載入中…",
      },
      referral: {
        statReferred: "已推薦",
        statEarned: "已賺取",
        earnedAmount: "NT$ {{amount}}",
        pageTitle: "推薦獎勵",
        pageLead: "朋友透過你的邀請連結註冊，就能立即獲得 NT$ 100 錢包點數；朋友完成第一次訂閱時，你也能獲得 NT$ 100。",
        heroEyebrow: "推薦",
        heroHeadline: "邀請越多，賺得越多。",
        heroSub: "朋友一註冊就能獲得 NT$ 100 錢包點數；朋友完成第一次訂閱時，你也能獲得 NT$ 100——想邀請多少人都可以，沒有上限。",
        journeyShare: "你分享連結",
        journeyFriend: "朋友註冊並獲得點數",
        journeyReward: "朋友訂閱，你獲得點數",
        copyLink: "複製連結",
        copyLinkDone: "已複製",
        moreLink: "運作方式與常見問題 →",
        statsHeading: "你的推薦",
        statCompleted: "已訂閱",
        disabledNote: "推薦獎勵尚未開放。",
      },
    },
  },
};
